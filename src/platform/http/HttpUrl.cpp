#include "platform/http/HttpUrl.h"

#include <cctype>

namespace osmi::platform {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// unreserved / gen-delims / sub-delims of RFC 3986; "%" is checked apart.
bool isUrlCharacter(char c) {
  if (isAlpha(c) || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// The five components of RFC 3986, appendix B; "defined" kept apart from
// "empty" as section 5 needs.
struct Components {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Components split(std::string_view text) {
  Components parts;
  // scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) followed by ":",
  // before any "/", "?" or "#".
  const auto colon = text.find(':');
  const auto delimiter = text.find_first_of("/?#");
  // Otherwise the text before a colon is no scheme, e.g. in "a/b:c" or "1x:y", and everything
  // stays for the path.
  if (colon != std::string_view::npos && colon > 0 &&
      (delimiter == std::string_view::npos || colon < delimiter) && isAlpha(text[0])) {
    bool schemeChars = true;
    for (char c : text.substr(0, colon)) {
      schemeChars =
          schemeChars && (isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
    }
    if (schemeChars) {
      parts.scheme = std::string(text.substr(0, colon));
      text.remove_prefix(colon + 1);
    }
  }
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const auto mark = text.find('?'); mark != std::string_view::npos) {
    parts.query = std::string(text.substr(mark + 1));
    text = text.substr(0, mark);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const auto slash = text.find('/');
    parts.authority = std::string(text.substr(0, slash));
    // The authority runs to the next '/', so "//h" gives authority h and an empty path.
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = std::string(text);
  return parts;
}

// Section 5.2.4.
std::string removeDotSegments(std::string input) {
  std::string output;
  // Each rule consumes a prefix of input, so the loop ends; e.g. "/a/b/c/./../../g" ends as
  // "/a/g".
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input.size() == 3 ? "/" : input.substr(3);
      const auto last = output.rfind('/');
      // Drops the last segment written together with its leading '/'; with nothing written, output
      // stays empty.
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      const auto next = input.find('/', 1);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

// Section 5.2.3.
std::string merge(const Components& base, const std::string& referencePath) {
  if (base.authority && base.path.empty()) {
    return "/" + referencePath;
  }
  const auto slash = base.path.rfind('/');
  return slash == std::string::npos ? referencePath
                                    : base.path.substr(0, slash + 1) + referencePath;
}

// Section 5.3.
std::string recompose(const Components& parts) {
  std::string result;
  if (parts.scheme) {
    result += *parts.scheme + ":";
  }
  if (parts.authority) {
    result += "//" + *parts.authority;
  }
  result += parts.path;
  if (parts.query) {
    result += "?" + *parts.query;
  }
  if (parts.fragment) {
    result += "#" + *parts.fragment;
  }
  return result;
}

}  // namespace

bool isValidUrlReference(std::string_view text) {
  bool seenHash = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // An escape needs two hex digits after the '%', so "%4" at the end and "%zz" fail.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
        return false;
      }
      i += 2;
      continue;
    }
    if (!isUrlCharacter(c)) {
      return false;
    }
    if (c == '#') {
      if (seenHash) {
        return false;
      }
      seenHash = true;
    }
  }
  // Brackets belong to an IP literal, which fills a whole host.
  const Components parts = split(text);
  auto bracketFree = [](const std::optional<std::string>& part) {
    return !part || part->find_first_of("[]") == std::string::npos;
  };
  if (!bracketFree(parts.scheme) || parts.path.find_first_of("[]") != std::string::npos ||
      !bracketFree(parts.query) || !bracketFree(parts.fragment)) {
    return false;
  }
  if (parts.authority) {
    const std::string& authority = *parts.authority;
    // The last '@' ends the user information. The host must then be free of brackets or start with
    // a single bracketed literal, followed by nothing or by ':' and a port; e.g. "[::1]:80"
    // passes, "a[::1]" and "[::1]x" fail.
    const auto at = authority.rfind('@');
    const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    const std::string userInfo = at == std::string::npos ? "" : authority.substr(0, at);
    if (userInfo.find_first_of("[]@") != std::string::npos) {
      return false;
    }
    if (host.find_first_of("[]") != std::string::npos) {
      const auto close = host.find(']');
      if (host[0] != '[' || close == std::string::npos || host.find_first_of("[]", 1) != close ||
          (close + 1 < host.size() && host[close + 1] != ':')) {
        return false;
      }
    }
  }
  return true;
}

std::optional<std::string> resolveUrlReference(std::string_view base, std::string_view reference) {
  if (!isValidUrlReference(base) || !isValidUrlReference(reference)) {
    return std::nullopt;
  }
  const Components b = split(base);
  const Components r = split(reference);
  Components t;
  // A reference with its own scheme keeps it even when it equals the base's, as in the strict form
  // of section 5.2.2.
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.query ? r.query : b.query;
      } else {
        t.path = removeDotSegments(r.path[0] == '/' ? r.path : merge(b, r.path));
        t.query = r.query;
      }
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  // The fragment always comes from the reference; the base's is never kept.
  t.fragment = r.fragment;
  return recompose(t);
}

}  // namespace osmi::platform
