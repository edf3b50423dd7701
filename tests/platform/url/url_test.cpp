#include "platform/url/url.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

namespace talvu::url {
namespace {

struct Good {
  const char* input;
  const char* href;
};

// Absolute inputs and their serializations.
TEST(UrlParse, SerializesAsTheStandardDoes) {
  const Good cases[] = {
      {"https://example.com", "https://example.com/"},
      {"HTTPS://EXAMPLE.com:443/a/./b/../c?x=1#f", "https://example.com/a/c?x=1#f"},
      {"  \t http://exa\nmple.org/ \n", "http://example.org/"},
      {"http://example.com:8080/", "http://example.com:8080/"},
      {"http://example.com:080/", "http://example.com/"},
      {"http://example.com:/", "http://example.com/"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http:example.com/", "http://example.com/"},
      {"https:///////example.com", "https://example.com/"},
      {"http://user:pa:ss@host/", "http://user:pa%3Ass@host/"},
      {"http://a@b@host/", "http://a%40b@host/"},
      {"http://user:@host/", "http://user@host/"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://example.com/a b<c>\"d`{}", "http://example.com/a%20b%3Cc%3E%22d%60%7B%7D"},
      {"http://example.com/?a b'c", "http://example.com/?a%20b%27c"},
      {"foo://example.com/?a b'c", "foo://example.com/?a%20b'c"},
      {"http://example.com/#a b`", "http://example.com/#a%20b%60"},
      {"http://example.com/%2e/%2E%2e/x", "http://example.com/x"},
      {"http://example.com/a/..", "http://example.com/"},
      {"http://example.com/\xC3\xA9", "http://example.com/%C3%A9"},
      {"http://example.com/\xFF", "http://example.com/%EF%BF%BD"},
      {"http://192.168.0.1/", "http://192.168.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://[::1]:3000/", "http://[::1]:3000/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0::0:0:2:0]/", "http://[1::2:0]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[ABCD::]/", "http://[abcd::]/"},
      {"http://b\xC3\xBC" "cher.de/", "http://xn--bcher-kva.de/"},
      {"http://B\xC3\x9C" "CHER.de/", "http://xn--bcher-kva.de/"},
      {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},
      {"http://xn--bcher-kva.de/", "http://xn--bcher-kva.de/"},
      {"http://a_b.example/", "http://a_b.example/"},
      {"http://example.com./", "http://example.com./"},
      {"ws://localhost:80/", "ws://localhost/"},
      {"wss://localhost:443/x", "wss://localhost/x"},
      {"file:///home/user/x.txt", "file:///home/user/x.txt"},
      {"file://localhost/etc", "file:///etc"},
      {"file:c:\\dir\\..\\..\\x", "file:///c:/x"},
      {"file://host/share", "file://host/share"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"javascript:alert(1) ", "javascript:alert(1)"},
      {"data:text/plain,a b ?q", "data:text/plain,a b%20?q"},
      {"foo://Host:99/p", "foo://Host:99/p"},
      {"foo://h%zz/", "foo://h%zz/"},
      {"foo:///x", "foo:///x"},
      {"foo:/a/..//b", "foo:/.//b"},
      {"foo://", "foo://"},
      {"sc://\xC3\xB1/", "sc://%C3%B1/"},
      {"about:blank", "about:blank"},
  };
  for (const auto& c : cases) {
    auto u = parse(c.input);
    ASSERT_TRUE(u.ok()) << c.input << " -> " << u.error();
    EXPECT_EQ(u->href(), c.href) << c.input;
  }
}

struct Bad {
  const char* input;
  std::string_view error;
};

TEST(UrlParse, FailuresCarryTheirTexts) {
  const Bad cases[] = {
      {"http://", kEmptyHost},
      {"http://user@/", kEmptyHost},
      {"https://:443/", kEmptyHost},
      {"http://?x", kEmptyHost},
      {"http://xn--a.com/", kInvalidIdna},
      {"http://a\xE2\x80\x8D" "b.com/", kInvalidIdna},
      {"http://\xEF\xBF\xBD.com/", kInvalidIdna},
      {"http://example.com:65536/", kInvalidPort},
      {"http://example.com:99999999999999999999/", kInvalidPort},
      {"http://example.com:8a/", kInvalidPort},
      {"http://example.com:-1/", kInvalidPort},
      {"http://256.0.0.1/", kInvalidIpv4},
      {"http://1.2.3.4.5/", kInvalidIpv4},
      {"http://4294967296/", kInvalidIpv4},
      {"http://0x100000000/", kInvalidIpv4},
      {"http://1.2.3.09/", kInvalidIpv4},
      {"http://foo.09/", kInvalidIpv4},
      {"http://[::1/", kInvalidIpv6},
      {"http://[1:2:3:4:5:6:7:8:9]/", kInvalidIpv6},
      {"http://[1::2::3]/", kInvalidIpv6},
      {"http://[::1.2.3.256]/", kInvalidIpv6},
      {"http://[g::]/", kInvalidIpv6},
      {"http://[:1]/", kInvalidIpv6},
      {"http://exa mple.com/", kInvalidDomainCharacter},
      {"http://exa%20mple.com/", kInvalidDomainCharacter},
      {"http://a<b/", kInvalidDomainCharacter},
      {"http://a%25b/", kInvalidDomainCharacter},
      {"http://a^b/", kInvalidDomainCharacter},
      {"foo://a<b/", kInvalidDomainCharacter},
      {"", kRelativeWithoutBase},
      {"/just/a/path", kRelativeWithoutBase},
      {"example.com", kRelativeWithoutBase},
      {"//example.com/", kRelativeWithoutBase},
      {"1http://x/", kRelativeWithoutBase},
  };
  for (const auto& c : cases) {
    auto u = parse(c.input);
    ASSERT_FALSE(u.ok()) << c.input << " parsed as " << u->href();
    EXPECT_EQ(u.error(), c.error) << c.input;
  }
}

TEST(UrlParse, ResolvesAgainstABase) {
  auto base = parse("http://user@example.com:8080/a/b/c?q#f");
  ASSERT_TRUE(base.ok());
  const Good cases[] = {
      {"d", "http://user@example.com:8080/a/b/d"},
      {"../d", "http://user@example.com:8080/a/d"},
      {"/d", "http://user@example.com:8080/d"},
      {"?z", "http://user@example.com:8080/a/b/c?z"},
      {"#g", "http://user@example.com:8080/a/b/c?q#g"},
      {"", "http://user@example.com:8080/a/b/c?q"},
      {"//other.org/x", "http://other.org/x"},
      {"\\\\other.org\\x", "http://other.org/x"},
      {"http:d", "http://user@example.com:8080/a/b/d"},
      {"https:d", "https://d/"},
  };
  for (const auto& c : cases) {
    auto u = parse(c.input, *base);
    ASSERT_TRUE(u.ok()) << c.input << " -> " << u.error();
    EXPECT_EQ(u->href(), c.href) << c.input;
  }

  auto opaque = parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->cannot_be_a_base());
  auto relative = parse("other", *opaque);
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), kRelativeWithCannotBeABaseBase);
  auto fragment = parse("#top", *opaque);
  ASSERT_TRUE(fragment.ok());
  EXPECT_EQ(fragment->href(), "mailto:someone@example.com#top");

  auto file_base = parse("file:///C:/dir/file");
  ASSERT_TRUE(file_base.ok());
  auto up = parse("../../../x", *file_base);
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up->href(), "file:///C:/x");
}

TEST(UrlParse, ExposesItsParts) {
  auto u = parse("HTTPS://us%20er:p%40ss@Sub.Example.COM:8443/p/a?q=1#frag");
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->username(), "us%20er");
  EXPECT_EQ(u->password(), "p%40ss");
  EXPECT_EQ(u->host(), "sub.example.com");
  EXPECT_EQ(u->host_kind(), HostKind::Domain);
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->path(), "/p/a");
  EXPECT_EQ(u->query(), "q=1");
  EXPECT_EQ(u->fragment(), "frag");
  EXPECT_EQ(u->origin(), "https://sub.example.com:8443");
  EXPECT_TRUE(u->is_special());

  auto plain = parse("http://example.com/");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->port_or_known_default(), 80);
  EXPECT_EQ(plain->query(), std::nullopt);
  EXPECT_EQ(plain->origin(), "http://example.com");

  auto mail = parse("mailto:x@y");
  ASSERT_TRUE(mail.ok());
  EXPECT_EQ(mail->host(), std::nullopt);
  EXPECT_EQ(mail->path(), "x@y");
  EXPECT_EQ(mail->origin(), "null");

  auto blob = parse("blob:https://example.com:1234/uuid");
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(blob->origin(), "https://example.com:1234");

  auto v6 = parse("http://[::1]/");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host_kind(), HostKind::Ipv6);
  EXPECT_EQ(v6->host(), "[::1]");
}

TEST(UrlSetHost, ReplacesHostAndPortOrRefuses) {
  auto u = parse("http://example.com:81/a?b");
  ASSERT_TRUE(u.ok());
  ASSERT_TRUE(u->set_host("Other.ORG:8080/ignored").ok());
  EXPECT_EQ(u->href(), "http://other.org:8080/a?b");
  ASSERT_TRUE(u->set_host("third.net").ok());
  EXPECT_EQ(u->href(), "http://third.net:8080/a?b");
  auto bad = u->set_host("");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), kEmptyHost);
  auto bad_port = u->set_host("x.org:70000");
  ASSERT_FALSE(bad_port.ok());
  EXPECT_EQ(bad_port.error(), kInvalidPort);
  EXPECT_EQ(u->href(), "http://third.net:8080/a?b");

  auto mail = parse("mailto:x@y");
  ASSERT_TRUE(mail.ok());
  auto refused = mail->set_host("example.com");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kSetHostOnCannotBeABase);
  EXPECT_EQ(refused.error(), "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set");
}

// An input of 4 GiB is refused before a byte of it is read: the test maps that many
// bytes of address space without committing memory.
TEST(UrlParse, RefusesInputsOfFourGigabytes) {
  constexpr std::size_t size = std::size_t{1} << 32;
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  auto u = parse(std::string_view(static_cast<const char*>(p), size));
  munmap(p, size);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error(), kOverflow);
}

}  // namespace
}  // namespace talvu::url
