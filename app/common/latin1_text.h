// The core's texts are bytes shown as Latin-1, as the 8-bit Windows texts
// they stand for; every byte, NUL included, maps to one character and back.
#pragma once

#include <QString>
#include <string>

namespace nivlor {

inline QString FromLatin1(const std::string& strText) {
    return QString::fromLatin1(strText.data(), static_cast<qsizetype>(strText.size()));
}

inline std::string ToLatin1(const QString& strText) {
    return strText.toLatin1().toStdString();
}

} // namespace nivlor
