// The product's web address and support e-mail address: build configuration
// values (CMake cache variables NIVLOR_WEB_ADDRESS and NIVLOR_SUPPORT_EMAIL)
// read from this one place.
#pragma once

namespace nivlor {

// Shown to Back Orifice peers in the third counter-reply, in the abuse mail's
// closing line and in the About box.
const char* GetProductWebAddress();
// Named in the capture start-up failure messages.
const char* GetSupportEmailAddress();

// "Nivlor v.1.95 build 0811": the About box, the log's banner, the mailer.
inline constexpr const char* kProductVersionLine = "Nivlor v.1.95 build 0811";
// This build's own version: the project's version and the commit it was
// built from (CMake cache variable NIVLOR_BUILD_VERSION).
const char* GetBuildVersion();

} // namespace nivlor
