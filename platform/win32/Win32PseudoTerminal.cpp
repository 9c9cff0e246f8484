/*
 * Creating a pseudo-terminal here always fails, with the reason in strWhy.
 */
#include <memory>
#include <string>

#include "platform/PseudoTerminal.h"

std::unique_ptr<CPseudoTerminal> CreatePseudoTerminal(std::string& strWhy) {
  strWhy = "Windows has no pseudo-terminal to play the device";
  return nullptr;
}
