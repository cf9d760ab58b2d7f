#pragma once
// Running small line scripts in tests: a host that records what scripts draw and answers with
// the values a test gives it, and a fixture that runs a text and reads its slots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model_reader.h"
#include "model/model_vars.h"
#include "script/line_script.h"
#include "script/script_host.h"
#include "script/script_output.h"

class RecordingScriptHost : public script::ScriptHost {
public:
    struct Line {
        float x1, y1, z1, x2, y2, z2;
        int colour;
        bool flat; // drawn on the screen (no z)
    };

    int MouseX() override { return mouseX; }
    int MouseY() override { return mouseY; }
    bool MouseButton(MouseButtonId b) override { return buttons[b]; }
    int AnalogInput(int axis) override { return analog[axis]; }
    int HatValue() override { return hat; }
    double FramesPerSecond() override { return fps; }
    int BackBufferWidth() override { return width; }
    int BackBufferHeight() override { return height; }
    int SecondTicks() override { return secondTicks; }
    float OnboardZoom() override { return zoom; }
    void SetOnboardZoom(float degrees) override { zoom = degrees; }
    int ViewType() override { return viewType; }
    void SetTargetChip(int chip) override { targetChip = chip; }
    int CcdPixel(int x, int y) override { return ccd[x * script::kCcdSize + y]; }
    void DrawLine3D(const world::CVector3& a, const world::CVector3& b, int colour) override
    {
        lines.push_back({a.x, a.y, a.z, b.x, b.y, b.z, colour, false});
    }
    void DrawLine2D(float x1, float y1, float x2, float y2, int colour) override
    {
        lines.push_back({x1, y1, 0, x2, y2, 0, colour, true});
    }
    bool CtrlHeld() override { return ctrl; }
    void RefreshStaleCamera() override
    {
        if (!cameraStale) return;
        cameraStale = false;
        ++cameraUpdates;
    }

    int mouseX = 0, mouseY = 0;
    bool buttons[3] = {false, false, false};
    int analog[6] = {};
    int hat = 0;
    double fps = 0;
    int width = 0, height = 0, secondTicks = 0;
    float zoom = script::kDefaultOnboardZoom;
    int viewType = 0;
    int targetChip = -1;
    std::vector<int> ccd = std::vector<int>(script::kCcdSize * script::kCcdSize, 0);
    std::vector<Line> lines;
    bool ctrl = false;
    bool cameraStale = false;
    int cameraUpdates = 0;
};

class LineScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearVariables();
        script::ClearOutLines(script::g_aModelOutLines);
        script::SetScriptHost(&host);
    }
    void TearDown() override
    {
        script::SetScriptHost(nullptr);
        ClearVariables();
        model::g_szModelScript.clear();
    }
    // An empty table whose entries hold nothing from earlier tests (values, changed marks).
    static void ClearVariables()
    {
        model::ClearModelVariables();
        for (model::CModelVar& v : model::g_aModelVars) v = model::CModelVar();
    }
    // One run of text as the model's script; the error code.
    static int Run(const std::string& text)
    {
        model::g_szModelScript = text;
        return script::RunLineScript();
    }
    // A slot's value after the run; 0 for a name the run never made, as the script reads it.
    static double Slot(const char* name)
    {
        const script::CScriptSlot* s = script::g_LineScript.Slot(name);
        return s != nullptr ? s->m_fValue : 0.0;
    }
    static bool HasSlot(const char* name) { return script::g_LineScript.Slot(name) != nullptr; }
    static std::string Line(int n) { return script::g_aModelOutLines[n]; }

    RecordingScriptHost host;
};
