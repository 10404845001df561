/*
 * Turns a list of named fields into one JSON object on a single line. Attack reports and flood
 * summaries differ only in the function that supplies their fields; both share the same formatter
 * and string escaping.
 */
#include "console/attack_json.h"

#include "analysis/attack_fields.h"

#include <cstdio>

namespace nivlor {

namespace {

void AppendJsonString(std::string& strOut, const std::string& strText) {
    strOut += '"';
    for (char ch : strText) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            strOut += '\\';
            strOut += ch;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // The system's texts are single bytes; \u00XX keeps the output valid UTF-8.
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04X", byte);
            strOut += szEscape;
        } else {
            strOut += ch;
        }
    }
    strOut += '"';
}

std::string FormatFieldsJson(const std::vector<AttackField>& fields) {
    std::string strLine = "{";
    bool bFirst = true;
    for (const AttackField& field : fields) {
        if (!bFirst)
            strLine += ",";
        bFirst = false;
        AppendJsonString(strLine, field.m_pszName);
        strLine += ":";
        // A bare value goes out unquoted and unescaped, so it must already be valid JSON, such as
        // a number.
        if (field.m_bBare)
            strLine += field.m_strValue;
        else
            AppendJsonString(strLine, field.m_strValue);
    }
    return strLine + "}";
}

} // namespace

std::string FormatAttackJson(const AttackRecord& record) {
    return FormatFieldsJson(AttackFields(record));
}

std::string FormatSummaryJson(const ReportSummary& summary) {
    return FormatFieldsJson(SummaryFields(summary));
}

} // namespace nivlor
