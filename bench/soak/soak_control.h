// The sandbox's control interface as the soak driver uses it: arm one fault, and clear it after
// the call it was meant for, which tells whether that call took it.
#pragma once

#include <string>

namespace soak {

class SoakControl {
 public:
  // Reads the address and token the running sandbox wrote into its data directory.
  explicit SoakControl(const std::string& sandboxData);
  bool Ready(std::string& problem) const;

  // Arms the fault (JSON members without braces); its number, or 0 with `problem` set.
  int Arm(const std::string& members, std::string& problem) const;
  // Clears fault `id`: true when it was still armed (nothing took it), false when it had been
  // taken. `problem` is set when the sandbox did not answer.
  bool ClearStillArmed(int id, std::string& problem) const;
  // Clears every fault.
  void ClearAll() const;

 private:
  std::string address_, token_, sandboxData_;
};

}  // namespace soak
