// The frame timer on the virtual clock: the step since the instance's previous update, never
// above 1/6 s.
#include <gtest/gtest.h>
#include "render_fixture.h"
#include "Timer.h"
#include <cmath>

using namespace orvalund_test;

namespace {

class FrameTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessPlatform();
        // Start every case from a fresh measurement.
        for (int i = 0; i < kMaxInstances; i++) CalcFramesPerSecond_Mac(i);
    }
    MyInstanceType& R(int i) { return gMyInstances[i]; }
};

TEST_F(FrameTimerTest, StepFollowsTheIntervalAndIsCappedAtOneSixth) {
    struct Case {
        UInt64 nanoseconds;
        float fps, frameTime;
    } cases[] = {
        {100000000ULL, 10.0f, 0.1f},
        {25000000ULL, 40.0f, 0.025f},
        {166666667ULL, 6.0f, 1.0f / 6.0f},   // just over 1/6 s
        {2000000000ULL, 6.0f, 1.0f / 6.0f},   // a long pause moves by 1/6 s only
        {5000000000ULL, 6.0f, 1.0f / 6.0f},   // wraps to about 0.71 s, then capped
        {4294967296ULL + 50000000ULL, 20.0f, 0.05f},   // wraps to 50 ms: below the cap
    };
    for (const Case& c : cases) {
        PlatformAdvanceClock(c.nanoseconds);
        CalcFramesPerSecond_Mac(0);
        EXPECT_FLOAT_EQ(R(0).framesPerSecond, c.fps) << c.nanoseconds << " ns";
        EXPECT_FLOAT_EQ(R(0).frameTime, c.frameTime) << c.nanoseconds << " ns";
    }
    PlatformAdvanceClock(33333333ULL);
    CalcFramesPerSecond_Mac(0);
    EXPECT_FLOAT_EQ(R(0).frameTime, 1.0f / 30.0f);
}

TEST_F(FrameTimerTest, NoTimePassedGivesAZeroStep) {
    CalcFramesPerSecond_Mac(0);
    EXPECT_TRUE(std::isinf(R(0).framesPerSecond));
    EXPECT_EQ(R(0).frameTime, 0.0f);
}

TEST_F(FrameTimerTest, EachInstanceMeasuresFromItsOwnPreviousUpdate) {
    PlatformAdvanceClock(40000000ULL);
    CalcFramesPerSecond_Mac(3);   // does not restart instance 0's interval
    PlatformAdvanceClock(10000000ULL);
    CalcFramesPerSecond_Mac(0);
    EXPECT_FLOAT_EQ(R(3).frameTime, 0.04f);
    EXPECT_FLOAT_EQ(R(0).frameTime, 0.05f);
    EXPECT_FLOAT_EQ(R(0).framesPerSecond, 20.0f);
}

TEST_F(FrameTimerTest, ManyPanesDrawingInTurnStepAsOnePaneDoes) {
    // Every pane draws once per display refresh (60 Hz): each one's step is the refresh
    // interval, whatever the number of panes; with one shared timestamp n panes got 1/n of it.
    const UInt64 refresh = 16666667ULL;
    for (int panes : {1, 4, 12, 20}) {
        SCOPED_TRACE(panes);
        for (int round = 0; round < 5; round++) {
            PlatformAdvanceClock(refresh);
            for (int i = 0; i < panes; i++) CalcFramesPerSecond_Mac(i);
        }
        for (int i = 0; i < panes; i++) EXPECT_FLOAT_EQ(R(i).frameTime, (float)refresh / 1e9f) << "pane " << i;
    }
}

TEST_F(FrameTimerTest, AFrameWithoutAContextMeasuresNothing) {
    R(5).aglContext = nullptr;
    PlatformAdvanceClock(30000000ULL);
    OGL_DrawScene(5);
    PlatformAdvanceClock(20000000ULL);
    CalcFramesPerSecond_Mac(0);
    EXPECT_FLOAT_EQ(R(0).frameTime, 0.05f);
}

}  // namespace
