// The report's fields as the system log and the JSON lines write them: text
// from outside (the reverse look-up's host name) cannot end the line or pose
// as another field.
#include "analysis/attack_fields.h"
#include "console/attack_json.h"
#include "platform/services/system_log.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace nivlor {
namespace {

AttackRecord Record(const std::string& strHost) {
    AttackRecord record;
    record.m_nType = 2;
    record.m_strAttack = "Back Orifice scanning";
    record.m_tTime = 945424721; // Fri Dec 17 09:58:41 1999 UTC
    record.m_bUdp = true;
    inet_pton(AF_INET, "10.0.0.5", &record.m_dwSourceAddress);
    record.m_nSourcePort = 1042;
    inet_pton(AF_INET, "10.0.0.1", &record.m_dwDestinationAddress);
    record.m_nDestinationPort = 31337;
    record.m_dwRemoteAddress = record.m_dwSourceAddress;
    record.m_strRemoteHost = strHost;
    record.m_nKey = 4242;
    return record;
}

std::vector<std::string> FieldNames() {
    std::vector<std::string> astrNames;
    for (const AttackField& field : AttackFields(Record("")))
        astrNames.emplace_back(field.m_pszName);
    return astrNames;
}

class AttackFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "XXX-1", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(AttackFieldsTest, HostileHostNamesAreEscapedInBothForms) {
    const struct {
        const char* m_pszHost;
        const char* m_pszSyslog;
        const char* m_pszJson;
    } kCases[] = {
        {"evil\"host", R"(evil\"host)", R"(evil\"host)"},
        {"a\nType of attack: forged", R"(a\x0AType of attack: forged)",
         R"(a\u000AType of attack: forged)"},
        {"x\" key=\"1", R"(x\" key=\"1)", R"(x\" key=\"1)"},
        {"\x01\x7F", R"(\x01\x7F)", R"(\u0001\u007F)"},
        {"back\\slash", R"(back\\slash)", R"(back\\slash)"},
        {"caf\xE9", "caf\xE9", R"(caf\u00E9)"},
    };
    // A field is a name, "=", and a quoted text in which only \ escapes.
    const std::regex kSyslogField(R"re( ([a-z_]+)="((?:[^"\\]|\\.)*)")re");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_pszSyslog);
        LogFields fields;
        for (const AttackField& field : AttackFields(Record(c.m_pszHost)))
            fields.emplace_back(field.m_pszName, field.m_strValue);
        const std::string strLine = FormatSyslogLine(4, "report", fields, 77, 945424721);
        EXPECT_EQ(strLine.find('\n'), std::string::npos);
        std::vector<std::string> astrNames;
        std::string strHost;
        for (auto it = std::sregex_iterator(strLine.begin(), strLine.end(), kSyslogField);
             it != std::sregex_iterator(); ++it) {
            astrNames.push_back((*it)[1]);
            if ((*it)[1] == "host_name")
                strHost = (*it)[2];
        }
        EXPECT_EQ(astrNames, FieldNames());
        EXPECT_EQ(strHost, c.m_pszSyslog);

        const std::string strJson = FormatAttackJson(Record(c.m_pszHost));
        EXPECT_NE(strJson.find(std::string("\"host_name\":\"") + c.m_pszJson + "\""),
                  std::string::npos)
            << strJson;
        for (char ch : strJson)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << strJson;
    }
}

TEST_F(AttackFieldsTest, SyslogLineAndJsonObjectInFull) {
    LogFields fields;
    for (const AttackField& field : AttackFields(Record("host.example")))
        fields.emplace_back(field.m_pszName, field.m_strValue);
    EXPECT_EQ(FormatSyslogLine(kLogPriorityWarning, "Type of attack: Back Orifice scanning", fields,
                               77, 945424721),
              "<84>Dec 17 10:58:41 nivlor[77]: Type of attack: Back Orifice scanning"
              " attack_type=\"backorifice\" attack=\"Back Orifice scanning\""
              " time=\"1999-12-17T10:58:41+01:00\" protocol=\"udp\" direction=\"in\""
              " source_address=\"10.0.0.5\" source_port=\"1042\""
              " destination_address=\"10.0.0.1\" destination_port=\"31337\""
              " remote_address=\"10.0.0.5\" attacker_address=\"10.0.0.5\""
              " host_name=\"host.example\" infected=\"false\""
              " key=\"4242\"");
    EXPECT_EQ(FormatAttackJson(Record("host.example")),
              "{\"attack_type\":\"backorifice\",\"attack\":\"Back Orifice scanning\","
              "\"time\":\"1999-12-17T10:58:41+01:00\",\"protocol\":\"udp\",\"direction\":\"in\","
              "\"source_address\":\"10.0.0.5\",\"source_port\":1042,"
              "\"destination_address\":\"10.0.0.1\",\"destination_port\":31337,"
              "\"remote_address\":\"10.0.0.5\",\"attacker_address\":\"10.0.0.5\","
              "\"host_name\":\"host.example\","
              "\"infected\":false,\"key\":4242}");
}

TEST_F(AttackFieldsTest, IsoTimeCarriesTheOffset) {
    EXPECT_EQ(IsoLocalTime(945424721), "1999-12-17T10:58:41+01:00");
    setenv("TZ", "XXX3:30", 1);
    tzset();
    EXPECT_EQ(IsoLocalTime(945424721), "1999-12-17T06:28:41-03:30");
}

} // namespace
} // namespace nivlor
