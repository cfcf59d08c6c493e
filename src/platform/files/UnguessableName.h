#pragma once

#include <cstddef>
#include <string>

namespace osmi::platform {

// `count` letters and digits drawn from the system's random source: a name
// nobody can guess, so nobody can plant something at it first.
std::string unguessableLetters(std::size_t count);

}  // namespace osmi::platform
