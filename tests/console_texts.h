// The program's own console texts, as every test expects them.
#pragma once
#include <string>

namespace nelvo::test {

inline const std::string banner =
    "---------- PC to Nelvo upload/download program version 2.0 ----------\n";
inline const std::string prompt_text = "Command [out(file)] [in(/file)] [quit] : ";
inline const std::string prompt = "\n" + prompt_text;             // old mode
inline const std::string new_mode_prompt = "\n*" + prompt_text;   // new mode
// What the program asks when it lists more than one port.
inline std::string port_question(int ports) {
  return "Please input download printer port no (1-" + std::to_string(ports) + ") : ";
}
inline const std::string refused = "no this port, error!!!\a\n";
inline const std::string one_port = "port1 = 378\n\n";
// Command-line mode with one port at 0x378, up to the operation.
inline const std::string start_text = one_port + banner + "port select is : 1\n";
inline const std::string path_too_long =
    "path too long: a directory of at most 65, a name of 8, an extension of 3 characters !!!\a\n";
inline const std::string command_too_long = "command too long, at most 127 characters !!!\a\n";

// nelvo's own lines on standard error that many tests meet: the way out
// of a failure of the link, a check with the options of the run (reach:
// those options, each with a space before it); the --wait limit's line of
// an operation, "" for none.
inline std::string check_advice(const std::string& reach) {
  return "nelvo" + reach + " --check 1 tells what the port, the cable and the unit do";
}
inline std::string no_unit_line(const std::string& operation, const std::string& seconds, const std::string& reach) {
  return "nelvo: " + (operation.empty() ? "" : operation + ": ") + "no unit answered at port 1 (0x378) in " + seconds +
         " s, in old mode or new mode; check the cable and that the unit is on; " + check_advice(reach);
}

}  // namespace nelvo::test
