#include <gtest/gtest.h>

#include "platform/http/HttpUrl.h"

namespace osmi::platform {
namespace {

TEST(HttpUrl, ValidReferences) {
  const char* valid[] = {
      "http://host:8080/path/file.php?a=1&b=two#frag",
      "?regid=12&agenttype=mac",  // what the posts send
      "#only-fragment",
      "",
      "?q=%41%7e",
      "http://[::1]:8080/x",
      "http://user:pw@host/",
      "?a=!$&'()*+,;=:@/?",
  };
  // An empty reference and one holding only a fragment count as valid, as do percent escapes and
  // the delimiters listed last.
  for (const char* text : valid) {
    EXPECT_TRUE(isValidUrlReference(text)) << text;
  }
}

TEST(HttpUrl, CharactersAUrlMayNotHold) {
  const char* invalid[] = {
      "?a=b c",             // blank
      "?a=\tb",             // tab
      "http://h/\n",        // line end
      "?a=%4",              // cut escape
      "?a=%zz",             // not hex
      "a#b#c",              // second "#"
      "?name=caf\xc3\xa9",  // non-ASCII
      "http://h/[x]",       // brackets outside a host
      "http://[::1/x",      // unclosed IP literal
      "?q=<x>",
      "?q=\"",
      "?q={}",
      "?q=|",
      "?q=\\",
      "?q=^",
      "?q=`",
  };
  for (const char* text : invalid) {
    EXPECT_FALSE(isValidUrlReference(text)) << text;
    // Each refused reference must make resolution fail as well, so resolution never yields a URL
    // holding text that validation rejects.
    EXPECT_FALSE(resolveUrlReference("http://host/path", text)) << text;
  }
  // An invalid base fails too, here with a blank in its host, even though the reference ?a=1 is
  // valid.
  EXPECT_FALSE(resolveUrlReference("http://ho st/", "?a=1"));
}

// RFC 3986, section 5.4, base "http://a/b/c/d;p?q".
TEST(HttpUrl, ResolvesAsRfc3986Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [reference, expected] : cases) {
    EXPECT_EQ(resolveUrlReference("http://a/b/c/d;p?q", reference), expected) << reference;
  }
}

TEST(HttpUrl, QueryReplacesTheBaseQueryAndDropsTheFragment) {
  // The base keeps its scheme, port and path, while old=1 gives way to the new query and #top is
  // dropped.
  EXPECT_EQ(resolveUrlReference("https://h:8443/srv/post.do?old=1#top", "?new=2&x=3"),
            "https://h:8443/srv/post.do?new=2&x=3");
  // A base with no path takes the query directly after the host, with no slash added.
  EXPECT_EQ(resolveUrlReference("http://h", "?a=1"), "http://h?a=1");
  // A base without a scheme still resolves, to something no client takes.
  EXPECT_EQ(resolveUrlReference("server/post", "?a=1"), "server/post?a=1");
}

}  // namespace
}  // namespace osmi::platform
