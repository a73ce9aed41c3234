// mirbax doctor: what the tool and the library see of USB, for bug
// reports: where the vendor ID comes from, whether USB devices can be
// reached, every device of the vendor and whether it opens, and what the
// library links.
#include <cstdio>
#include <string>

#include "commands.h"
#include "library_api.h"
#include "usb_survey.h"

namespace mirbax::tool {

int DoctorCommand(const std::vector<std::string> &args) {
  for (const std::string &arg : args) {
    if (arg == "-h" || arg == "--help") {
      std::printf("usage: mirbax doctor\n\n"
                  "Prints what was checked to find the boards: the vendor ID and where it\n"
                  "comes from, USB access, each device of the vendor and whether it opens,\n"
                  "and the boards the library links.  Exit code 4 when it could not look.\n");
      return kExitOk;
    }
    std::fprintf(stderr, "mirbax doctor: unexpected argument '%s'\n", arg.c_str());
    return kExitUsage;
  }
  if (Simulated()) {
    std::printf("Simulated boards (--sim): no USB to check.\n");
    return kExitOk;
  }
  const UsbSurvey survey = SurveyUsb();
  const Finding finding = Diagnose(survey);
  std::printf("%s", Report(survey).c_str());
  const uint32_t mask = GetDevices();
  std::printf("Library:\n  GetDevices: 0x%08X (%s)\n", mask,
              mask ? "boards linked" : "no board linked");
  if (!mask) std::printf("\n%s", Explain(survey, finding).c_str());
  return CouldLook(finding) ? kExitOk : kExitCannotLook;
}

}  // namespace mirbax::tool
