/*
 * Checks that settings requested with false start with zero in two fields.
 */
#include "analysis/monitor_settings.h"

#include <gtest/gtest.h>

TEST(Smoke, SettingsStartAtZero) {
    nivlor::MonitorSettings settings = nivlor::GetMonitorSettings(false);
    EXPECT_EQ(settings.m_nAnswerMode, 0);
    EXPECT_EQ(settings.m_anSafePorts[0], 0);
}
