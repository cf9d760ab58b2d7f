// The sandbox program.
#include "app/app_globals.h"
#include "app/sandbox_app.h"

#include <clocale>

int main()
{
    // Letters follow the user's locale; numbers in files always use a decimal point.
    std::setlocale(LC_CTYPE, "");
    app::CSandboxApp sandbox;
    app::g_pSandboxApp = &sandbox;
    if (sandbox.Create() < 0) return 1;
    return sandbox.Run();
}
