// Any bytes as the console's standard input: every line given is shorter
// than the bound and holds no line end, no more bytes come out than went in,
// and the reading ends; with a stop already come no line is given at all.
#include "console/answer_lines.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    using namespace nivlor;
    const int nInput = memfd_create("answers", MFD_CLOEXEC);
    int aStop[2];
    if (nInput < 0 || pipe(aStop) != 0)
        std::abort();
    if (cbData > 0 && write(nInput, pbData, cbData) != static_cast<ssize_t>(cbData))
        std::abort();
    lseek(nInput, 0, SEEK_SET);
    const bool bStopped = cbData > 0 && (pbData[0] & 1) != 0;
    if (bStopped && write(aStop[1], "s", 1) != 1)
        std::abort();
    CAnswerLines lines(nInput, aStop[0]);
    std::string strLine;
    std::size_t cbGiven = 0;
    std::size_t nLines = 0;
    while (lines.ReadLine(strLine)) {
        if (bStopped || strLine.size() > kMaxAnswerLineBytes ||
            strLine.find('\n') != std::string::npos || ++nLines > cbData)
            std::abort();
        cbGiven += strLine.size();
    }
    if (cbGiven > cbData || lines.ReadLine(strLine))
        std::abort();
    close(nInput);
    close(aStop[0]);
    close(aStop[1]);
    return 0;
}
