// The report's fields as the system log and the JSON lines write them: text
// from outside (the reverse look-up's host name) cannot end the line or pose
// as another field.
#include "analysis/attack_fields.h"
#include "console/attack_json.h"
#include "platform/services/random_uuid.h"
#include "platform/services/system_log.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace nivlor {
namespace {

// The report that the expected lines below are written from. Only the host name varies, as it is
// the text that comes from outside. The remote address is the source address, so the expected
// texts show the same address as source, remote and attacker.
AttackRecord Record(const std::string& strHost) {
    AttackRecord record;
    record.m_nType = 2;
    record.m_strAttack = "Back Orifice scanning";
    record.m_tTime = 945424721; // Fri Dec 17 09:58:41 1999 UTC
    record.m_bUdp = true;
    // inet_pton stores the address in network byte order, which is how the record holds it here.
    inet_pton(AF_INET, "10.0.0.5", &record.m_dwSourceAddress);
    record.m_nSourcePort = 1042;
    inet_pton(AF_INET, "10.0.0.1", &record.m_dwDestinationAddress);
    record.m_nDestinationPort = 31337;
    record.m_dwRemoteAddress = record.m_dwSourceAddress;
    record.m_strRemoteHost = strHost;
    record.m_nKey = 4242;
    record.m_strReportId = "1b4e28ba-2fa1-4d2e-883f-0016d3cca427";
    return record;
}

// The names come from AttackFields itself, so the test compares a parsed line with the real list
// and needs no copy of it. The empty host name stands for any host, since only names are
// collected.
std::vector<std::string> FieldNames() {
    std::vector<std::string> astrNames;
    for (const AttackField& field : AttackFields(Record("")))
        astrNames.emplace_back(field.m_pszName);
    return astrNames;
}

class AttackFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sign in a POSIX zone text counts westward, so "XXX-1" is one hour east of UTC. The
        // record's 09:58:41 UTC is therefore expected as 10:58:41+01:00 whatever zone the machine
        // uses.
        setenv("TZ", "XXX-1", 1);
        // The C library has to read TZ again after the change.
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
        // "]" would end the structured data.
        {"a] key=\"1", R"(a\] key=\"1)", R"(a] key=\"1)"},
    };
    // A field is a name, "=", and a quoted text in which only \ escapes.
    const std::regex kSyslogField(R"re( ([a-z_]+)="((?:[^"\\]|\\.)*)")re");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_pszSyslog);
        LogFields fields;
        for (const AttackField& field : AttackFields(Record(c.m_pszHost)))
            fields.emplace_back(field.m_pszName, field.m_strValue);
        // The finished line is tested rather than an escaping function alone, so a host name that
        // broke out of its quotes would change what the search below finds.
        const std::string strLine = FormatSyslogLine(4, AttackMessageId(2), "report", fields, "pc1", 77, 945424721);
        EXPECT_EQ(strLine.find('\n'), std::string::npos);
        std::vector<std::string> astrNames;
        std::string strHost;
        for (auto it = std::sregex_iterator(strLine.begin(), strLine.end(), kSyslogField);
             it != std::sregex_iterator(); ++it) {
            astrNames.push_back((*it)[1]);
            if ((*it)[1] == "host_name")
                strHost = (*it)[2];
        }
        // The names must match in number and order. Without escaping, the host x" key="1 would
        // close its own field and add a second "key" to this list.
        EXPECT_EQ(astrNames, FieldNames());
        // The search returns the text between the quotes with its escapes still in it, so it is
        // compared with the escaped form.
        EXPECT_EQ(strHost, c.m_pszSyslog);

        const std::string strJson = FormatAttackJson(Record(c.m_pszHost));
        EXPECT_NE(strJson.find(std::string("\"host_name\":\"") + c.m_pszJson + "\""),
                  std::string::npos)
            << strJson;
        // Where char is signed, a byte above 7F is negative and fails the first half of the test;
        // where it is unsigned, it fails the second half.
        for (char ch : strJson)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << strJson;
    }
}

TEST_F(AttackFieldsTest, SyslogLineAndJsonObjectInFull) {
    LogFields fields;
    for (const AttackField& field : AttackFields(Record("host.example")))
        fields.emplace_back(field.m_pszName, field.m_strValue);
    // The number in front joins facility and severity as facility times 8 plus severity: 84 is 10
    // * 8 + 4, and 4 is the warning priority. The field order is part of what is checked.
    EXPECT_EQ(FormatSyslogLine(kLogPriorityWarning, AttackMessageId(2),
                               "Type of attack: Back Orifice scanning", fields, "pc1", 77,
                               945424721),
              "<84>1 1999-12-17T10:58:41+01:00 pc1 nivlor 77 backorifice [nivlor@32473"
              " report_id=\"1b4e28ba-2fa1-4d2e-883f-0016d3cca427\" attack_type=\"backorifice\" attack=\"Back Orifice scanning\""
              " time=\"1999-12-17T10:58:41+01:00\" protocol=\"udp\" direction=\"in\""
              " source_address=\"10.0.0.5\" source_port=\"1042\""
              " destination_address=\"10.0.0.1\" destination_port=\"31337\""
              " remote_address=\"10.0.0.5\" attacker_address=\"10.0.0.5\""
              " host_name=\"host.example\" infected=\"false\""
              " key=\"4242\"] Type of attack: Back Orifice scanning");
    // In the log line each value is quoted, but here the ports, the key and "infected" are bare
    // JSON numbers and a boolean.
    EXPECT_EQ(FormatAttackJson(Record("host.example")),
              "{\"report_id\":\"1b4e28ba-2fa1-4d2e-883f-0016d3cca427\","
              "\"attack_type\":\"backorifice\",\"attack\":\"Back Orifice scanning\","
              "\"time\":\"1999-12-17T10:58:41+01:00\",\"protocol\":\"udp\",\"direction\":\"in\","
              "\"source_address\":\"10.0.0.5\",\"source_port\":1042,"
              "\"destination_address\":\"10.0.0.1\",\"destination_port\":31337,"
              "\"remote_address\":\"10.0.0.5\",\"attacker_address\":\"10.0.0.5\","
              "\"host_name\":\"host.example\","
              "\"infected\":false,\"key\":4242}");
}

// A host name RFC 5424 does not take is written as its empty value.
TEST_F(AttackFieldsTest, SyslogHostNameIsPrintableOrNone) {
    // Nothing, a space and a byte outside ASCII all give "-" in the host's place. With no fields
    // the brackets hold just their id.
    for (const char* pszHost : {"", "two words", "caf\xE9"})
        EXPECT_EQ(FormatSyslogLine(4, SummaryMessageId(), "m", {}, pszHost, 1, 945424721),
                  "<84>1 1999-12-17T10:58:41+01:00 - nivlor 1 summary [nivlor@32473] m")
            << pszHost;
}

// Collectors filter by the ids: each kind has its own, of the form the
// syslog MSGID and the journal's MESSAGE_ID take.
TEST_F(AttackFieldsTest, EachKindHasMessageIdsOfItsOwn) {
    std::set<std::string> syslogIds, journalIds;
    // 99 is no known type and must still give usable ids, the ones for "unknown".
    for (const LogMessageId& id : {AttackMessageId(0), AttackMessageId(1), AttackMessageId(2),
                                   AttackMessageId(3), AttackMessageId(99), SummaryMessageId()}) {
        syslogIds.insert(id.m_pszSyslog);
        journalIds.insert(id.m_pszJournal);
        EXPECT_TRUE(std::regex_match(id.m_pszJournal, std::regex("[0-9a-f]{32}"))) << id.m_pszJournal;
    }
    EXPECT_EQ(syslogIds, (std::set<std::string>{"netbus1", "netbus2pro", "backorifice",
                                                "portscan", "unknown", "summary"}));
    // A set drops duplicates, so six entries mean that no two of the six kinds share a journal id.
    EXPECT_EQ(journalIds.size(), 6u);
}

TEST_F(AttackFieldsTest, ReportIdsAreVersion4UuidsAllDifferent) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string strId = RandomUuid();
        // The 4 that opens the third group marks the version, and one of 8, 9, a or b must open
        // the fourth, which marks the variant. The match covers the whole text, so nothing may
        // stand before or after it.
        ASSERT_TRUE(std::regex_match(
            strId, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << strId;
        ids.insert(strId);
    }
    EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(AttackFieldsTest, IsoTimeCarriesTheOffset) {
    EXPECT_EQ(IsoLocalTime(945424721), "1999-12-17T10:58:41+01:00");
    // Three and a half hours west of UTC: 09:58:41 becomes 06:28:41. The half hour shows that the
    // minutes of the offset are written too.
    setenv("TZ", "XXX3:30", 1);
    tzset();
    EXPECT_EQ(IsoLocalTime(945424721), "1999-12-17T06:28:41-03:30");
}

} // namespace
} // namespace nivlor
