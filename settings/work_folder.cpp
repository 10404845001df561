/*
 * Makes the stored installation folder the current directory, reading its name from the profile on
 * each call, so a changed location counts from the next call.
 */
#include "settings/work_folder.h"

#include "settings/profile.h"
#include "settings/settings.h"

#include <string>
#include <unistd.h>

namespace nivlor {

namespace {

std::string WorkFolder() {
    return GetProfileString(kSectionSettings, kKeyLocation, kDefaultLocation);
}

} // namespace

bool SetUpWorkFolder(IPrompts& prompts) {
    const std::string strLocation = WorkFolder();
    if (strLocation.empty()) {
        prompts.MessageBox("Error setting up work folder\nProgram will not work properly.",
                           kAppName, MessageButtons::Ok, MessageIcon::Stop);
        return false;
    }
    // The current directory belongs to the whole process, so relative file names move for every
    // thread.
    return chdir(strLocation.c_str()) == 0;
}

bool EnterWorkFolder() {
    const std::string strLocation = WorkFolder();
    return !strLocation.empty() && chdir(strLocation.c_str()) == 0;
}

} // namespace nivlor
