/*
 * Fills a string of count characters, each drawn uniformly from 36 letters and digits through
 * std::random_device.
 */
#include "platform/files/UnguessableName.h"

#include <random>

namespace osmi::platform {

std::string unguessableLetters(std::size_t count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // sizeof counts the closing NUL: 37 bytes, so the indexes run 0 to 35.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters(count, ' ');
  for (char& letter : letters) {
    letter = kLetters[pick(device)];
  }
  return letters;
}

}  // namespace osmi::platform
