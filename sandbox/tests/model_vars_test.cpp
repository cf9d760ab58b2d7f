// Model variables and keys: stepping, clamping, relaxing, negated bindings, locks and the log.
#include <gtest/gtest.h>

#include <cstring>

#include "model/model_keys.h"
#include "model/model_vars.h"

using namespace model;

namespace {

class ModelVars : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearModelVariables();
        ClearModelKeys();
        for (CModelKey& k : g_aModelKeys) k = CModelKey();
    }
    void TearDown() override
    {
        ClearModelVariables();
        ClearModelKeys();
        for (CModelKey& k : g_aModelKeys) k = CModelKey();
    }
    static CModelVar& AddVar(const char* name, float def, float step, float min = 0.0f, float max = kNoMaximum)
    {
        CModelVar& v = g_aModelVars[g_nModelVars++];
        v = CModelVar();
        std::strncpy(v.m_szName, name, sizeof(v.m_szName) - 1);
        v.m_fDefault = def;
        v.m_fStep = step;
        v.m_fMin = min;
        v.m_fMax = max;
        return v;
    }
    static void Bind(int key, int var, float step)
    {
        CModelKey& k = g_aModelKeys[key];
        k.m_anVar[k.m_nBindings] = var;
        k.m_afStep[k.m_nBindings++] = step;
    }
    // One frame as frame move runs it: keys, then relax.
    static void Frame(int key, bool held, KeyLog log = {})
    {
        uint8_t h[kModelKeys] = {};
        h[key] = held ? 1 : 0;
        StepModelKeys(h, log);
        RelaxModelVariables();
    }
};

} // namespace

TEST_F(ModelVars, FindAndBoundNames)
{
    AddVar("SPEED", 0, 0);
    AddVar("STEER", 0, 0);
    EXPECT_EQ(FindModelVariable("STEER"), 1);
    EXPECT_EQ(FindModelVariable("steer"), -1);
    float a = 0, b = 0, c = 0;
    g_aModelVars[0].AddTarget(&a, false);
    g_aModelVars[1].AddTarget(&b, true);
    char out[300];
    EXPECT_STREQ(BoundVariableName(&a, out, sizeof out), "SPEED");
    EXPECT_STREQ(BoundVariableName(&b, out, sizeof out), "-STEER");
    EXPECT_EQ(BoundVariableName(&c, out, sizeof out), nullptr);
}

TEST_F(ModelVars, HeldKeyStepsToTheMaximumAndReleasedVariableDrifts)
{
    CModelVar& v = AddVar("SPEED", 0, 0.25f, 0.0f, 1.0f);
    float target = -1;
    v.AddTarget(&target, false);
    Bind(3, 0, 0.1f);
    for (int frame = 1; frame <= 15; ++frame) {
        Frame(3, true);
        if (frame == 1) {
            EXPECT_TRUE(g_aModelKeys[3].m_bDown);
            EXPECT_FLOAT_EQ(target, 0.1f);
        }
        if (frame >= 10) {
            EXPECT_EQ(v.m_fValue, 1.0f) << frame;
        }
        ClearVariableChangedFlags();
    }
    EXPECT_FALSE(g_aModelKeys[3].m_bDown);
    Frame(3, false);
    EXPECT_TRUE(g_aModelKeys[3].m_bUp);
    EXPECT_FLOAT_EQ(v.m_fValue, 0.75f); // released: relaxed by the variable's own step
    Frame(3, false);
    Frame(3, false);
    Frame(3, false);
    EXPECT_EQ(v.m_fValue, 0.0f); // stops at the default
    EXPECT_EQ(target, 0.0f);
}

TEST_F(ModelVars, NegatedBindingsAndResetLimits)
{
    CModelVar& v = AddVar("SPEED", 30, 0);
    float plain = 0, negated = 0;
    v.AddTarget(&plain, false);
    v.AddTarget(&negated, true);
    ResetModelVariables();
    ApplyModelVariables();
    EXPECT_EQ(plain, 30.0f);
    EXPECT_EQ(negated, -30.0f);
    EXPECT_EQ(v.m_bChanged, 1);
    // A default outside [min, max] resets to the nearer bound, maximum tested first.
    CModelVar& w = AddVar("W", 5, 0, 0, 2);
    CModelVar& x = AddVar("X", -5, 0, -1, 2);
    CModelVar& y = AddVar("Y", 0, 0, 3, 2); // min above max: min wins
    ResetModelVariables();
    EXPECT_EQ(w.m_fValue, 2.0f);
    EXPECT_EQ(x.m_fValue, -1.0f);
    EXPECT_EQ(y.m_fValue, 3.0f);
    // At most 255 bound parameters are followed.
    float many[300] = {};
    int kept = 0;
    for (float& f : many) kept += g_aModelVars[0].AddTarget(&f, false) ? 1 : 0;
    EXPECT_EQ(kept, kKeptVarTargets - 2);
}

TEST_F(ModelVars, AScriptSetValueIsNotRelaxedInTheNextFrame)
{
    CModelVar& v = AddVar("V", 0, 1);
    v.m_fValue = 5;
    v.m_bChanged = 1;
    Frame(0, false);
    EXPECT_EQ(v.m_fValue, 5.0f);
    ClearVariableChangedFlags();
    Frame(0, false);
    EXPECT_EQ(v.m_fValue, 4.0f);
}

TEST_F(ModelVars, LockedKeysAndTheLog)
{
    AddVar("V", 0, 0);
    Bind(1, 0, 1.0f);
    Bind(1, -1, 5.0f); // a name the reader did not know: skipped
    CModelKey& key = g_aModelKeys[1];
    int32_t keys[kModelKeys] = {};
    int32_t mode = 1;

    // Locked while recording: the model sees it released, the device side follows, and it is
    // recorded as it acted (released), so that the replay does what the run did.
    key.m_nLock = 1;
    Frame(1, true, {&mode, keys});
    EXPECT_FALSE(key.m_bHeld);
    EXPECT_TRUE(key.m_bRealHeld);
    EXPECT_TRUE(key.m_bRealDown);
    EXPECT_EQ(keys[1], 0);
    EXPECT_EQ(g_aModelVars[0].m_fValue, 0.0f);

    // Locked while playing a log that holds the key (as older logs recorded locked keys): the
    // recorded value drives the model side, down every frame.
    keys[1] = 1;
    mode = 2;
    Frame(1, true, {&mode, keys});
    EXPECT_EQ(mode, 2); // a locked key does not stop playback
    EXPECT_TRUE(key.m_bHeld);
    EXPECT_TRUE(key.m_bDown);
    Frame(1, false, {&mode, keys});
    EXPECT_TRUE(key.m_bDown);
    EXPECT_FALSE(key.m_bUp);
    EXPECT_EQ(g_aModelVars[0].m_fValue, 2.0f);

    // Unlocked: pressing it stops playback in that frame and it acts normally.
    key.m_nLock = 0;
    keys[1] = 0;
    Frame(1, true, {&mode, keys});
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(key.m_bHeld);
    EXPECT_EQ(g_aModelVars[0].m_fValue, 3.0f);
}
