#include "platform/update/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "update/service.hpp"
#include "recording_sink.hpp"
#include "temp_dir.hpp"
#include "tools.hpp"

namespace talvu::update {
namespace {

using talvu::testing::RecordingSink;
using talvu::testing::ScopedEnv;
using talvu::testing::TempDir;
using testing::MinisignKey;
using testing::read_file;
using testing::UpdateStub;
using testing::write_file;

// libcurl honours proxy variables; requests to the stand-in must not leave the host.
const ScopedEnv kNoProxyLower("no_proxy", "127.0.0.1,localhost,::1");
// libcurl looks for the lower-case name first and then for this one, so both are set.
const ScopedEnv kNoProxyUpper("NO_PROXY", "127.0.0.1,localhost,::1");

// The versions in the scenarios are chosen around this one. Changing it alters which of them count
// as newer.
constexpr const char* kCurrent = "0.5.7";
const std::string kOldExecutable = "#!/bin/sh\necho old talvu\n";

// GoogleTest builds a new fixture object for each test, so `work_` and `target_` start fresh,
// while the static pointers are created once and shared by the whole suite.
class UpdateFlow : public ::testing::Test {
 protected:
  // The order matters: the artifact must exist before it is signed, and the signatures and
  // `stub.json` must be on disk before the server starts.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto& d = dir_->path();
    key_ = new MinisignKey(d, "release");
    // This second key pair is needed just for one signature. The settings carry the "release" key,
    // so "wrongkey" offers a well-formed signature that must still be refused.
    MinisignKey other(d, "other");
    // A fixed seed gives the same bytes on every run. The size is 307205 bytes, 5 past a 1024
    // boundary, so the last block of a transfer is a partial one.
    std::mt19937 rng(11);
    std::string bytes(300 * 1024 + 5, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    write_file(d / "talvu-0.6.0", bytes);
    // Explicit signature paths keep the two apart; by default both would be written to
    // `talvu-0.6.0.minisig` and the second would replace the first.
    key_->sign(d / "talvu-0.6.0", false, "talvu 0.6.0", d / "good.minisig");
    other.sign(d / "talvu-0.6.0", false, "", d / "other.minisig");

    // Builds a complete offer around the same artifact whatever version it claims, so version
    // tests differ in nothing but the label and, where given, the signature file.
    auto offer = [&](const char* version, const char* sig, Json extra = Json::object()) {
      Json s = {{"version", version},
                {"notes", "Faster terminals."},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"artifact", (d / "talvu-0.6.0").string()},
                {"signature", (d / sig).string()}};
      // Merged last, so an extra key can add to the offer or override one of its fields, as
      // `{"length", false}` does for "chunked".
      s.update(extra);
      return s;
    };
    Json scenarios = {
        {"none", {{"status", 204}}},
        {"offer", offer("0.6.0", "good.minisig")},
        {"chunked", offer("0.6.0", "good.minisig", {{"length", false}})},
        {"tampered", offer("0.6.0", "good.minisig", {{"tamper", true}})},
        {"wrongkey", offer("0.6.0", "other.minisig")},
        {"equal", offer("0.5.7", "good.minisig")},
        {"equalbuild", offer("0.5.7+linux", "good.minisig")},
        {"older", offer("0.5.6", "good.minisig")},
        {"prerelease", offer("0.5.7-rc.2", "good.minisig")},
        {"nextpre", offer("0.5.8-beta.1", "good.minisig")},
        {"badversion", offer("v0.6", "good.minisig")},
        {"broken", {{"status", 200}, {"raw", "not json"}}},
        {"nourl", {{"status", 200}, {"raw", R"({"version":"0.6.0","signature":"x"})"}}},
        {"failing", {{"status", 500}}},
    };
    write_file(d / "stub.json", Json({{"scenarios", scenarios}}).dump());
    stub_ = new UpdateStub(d / "stub.json");
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the server goes first because its configuration and artifact live
    // in the directory released last.
    delete stub_;
    delete key_;
    delete dir_;
  }

  void SetUp() override {
    target_ = work_.path() / "talvu";
    // The mode is set after writing, because a newly created file gets no execute bits. 0750 is
    // unlike the usual 0644 or 0755, so a replacement that fell back to a default mode would be
    // noticed.
    write_file(target_, kOldExecutable);
    ::chmod(target_.c_str(), 0750);
  }

  UpdaterSettings settings(const std::string& scenario) const {
    UpdaterSettings s;
    s.endpoints = {stub_->endpoint(scenario)};
    s.public_key = key_->public_key_setting();
    s.current_version = kCurrent;
    // Installs are aimed at the per-test file, never at the running test program.
    s.executable = target_;
    return s;
  }
  static std::string artifact() { return read_file(dir_->path() / "talvu-0.6.0"); }

  // The target still holds the old program, with its mode, and nothing was left
  // beside it.
  void expect_untouched() const {
    EXPECT_EQ(read_file(target_), kOldExecutable);
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    // The mask drops the file-type bits, leaving permissions and the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    expect_alone();
  }
  void expect_alone() const {
    // The one expected entry is the executable itself; a leftover temporary file would make the
    // count 2. The check does not look at which entry remains, so tests compare the contents
    // separately.
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(work_.path())) {
      (void)e;
      ++n;
    }
    EXPECT_EQ(n, 1u) << "temporary files left beside the executable";
  }

  static inline TempDir* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline UpdateStub* stub_ = nullptr;
  TempDir work_;
  std::filesystem::path target_;
};

TEST_F(UpdateFlow, OffersOnlyStrictlyNewerVersions) {
  struct Case {
    const char* scenario;
    const char* offered;  // nullptr: no update
  };
  // Measured against 0.5.7: "0.5.7+linux" is equal because build metadata does not count in
  // semantic versioning, "0.5.7-rc.2" is older because a pre-release comes before its release, and
  // "0.5.8-beta.1" is newer because the higher patch number decides first.
  for (const Case& c : {Case{"none", nullptr}, Case{"equal", nullptr}, Case{"equalbuild", nullptr},
                        Case{"older", nullptr}, Case{"prerelease", nullptr}, Case{"offer", "0.6.0"},
                        Case{"nextpre", "0.5.8-beta.1"}}) {
    SCOPED_TRACE(c.scenario);
    auto r = check(settings(c.scenario));
    // The result has two layers: the outer one says whether the check worked, the inner optional
    // whether something newer was found. Having no update is therefore a success, not an error.
    ASSERT_TRUE(r) << r.error();
    if (!c.offered) {
      EXPECT_FALSE(r->has_value());
      continue;
    }
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->version, c.offered);
    EXPECT_EQ((*r)->current_version, kCurrent);
    EXPECT_EQ((*r)->notes, "Faster terminals.");
    EXPECT_EQ((*r)->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*r)->url, "http://localhost:" + std::to_string(stub_->port()) + "/" + c.scenario + "/artifact");
  }
  // The endpoint was asked with the target and the running version filled in.
  Json seen = stub_->requests();
  // Without this, an empty list would let the loop below pass while checking nothing.
  ASSERT_FALSE(seen.empty());
  for (const auto& req : seen) {
    EXPECT_EQ(req["query"]["target"], "linux");
    EXPECT_EQ(req["query"]["current_version"], kCurrent);
  }
}

TEST_F(UpdateFlow, ReportsBadEndpointAnswersAndTriesTheNextEndpoint) {
  for (auto [scenario, message] : {std::pair{"broken", "update endpoint answer is not a JSON object"},
                                   std::pair{"nourl", "update answer lacks `url`"},
                                   std::pair{"failing", "update endpoint answered status 500"},
                                   std::pair{"badversion", "update answer: invalid version \"v0.6\": expected MAJOR.MINOR.PATCH"}}) {
    // An unusable answer must come back as an error, not as "no update", which would hide a broken
    // endpoint.
    auto r = check(settings(scenario));
    ASSERT_FALSE(r) << scenario;
    EXPECT_EQ(r.error(), message);
  }
  // Nothing listens on port 1: the second endpoint answers.
  UpdaterSettings s = settings("offer");
  // The dead address goes in front, so getting an offer shows that a failed connection moves on to
  // the next entry.
  s.endpoints.insert(s.endpoints.begin(), "http://localhost:1/update?target={{target}}");
  auto r = check(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->has_value());
  // With no other endpoint left to try, the connection failure itself is what the caller sees.
  s.endpoints = {"http://localhost:1/update"};
  auto unreachable = check(s);
  ASSERT_FALSE(unreachable);
  EXPECT_NE(unreachable.error().find("could not be reached"), std::string::npos) << unreachable.error();
}

TEST_F(UpdateFlow, DownloadReportsStartProgressAndFinish) {
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "with Content-Length" : "chunked");
    auto offer = check(settings(with_length ? "offer" : "chunked"));
    ASSERT_TRUE(offer && offer->has_value());
    std::vector<DownloadEvent> events;
    auto bytes = download((*offer)->url, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, artifact());
    // The shortest valid sequence is started, one progress event, finished. Stopping here also
    // protects the `front()` and `back()` calls below from an empty vector.
    ASSERT_GE(events.size(), 3u);
    auto* started = std::get_if<DownloadStarted>(&events.front());
    ASSERT_TRUE(started);
    if (with_length) EXPECT_EQ(started->content_length, artifact().size());
    else EXPECT_FALSE(started->content_length.has_value());
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(events.back()));
    std::size_t sum = 0;
    // Skips the first and last events: with 5 events it visits indexes 1 to 3. Writing `i + 1 <
    // size` avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      auto* p = std::get_if<DownloadProgress>(&events[i]);
      ASSERT_TRUE(p);
      EXPECT_GT(p->chunk_length, 0u);
      sum += p->chunk_length;
    }
    // Chunk lengths are increments, not running totals, so together they must add up to the 307205
    // bytes of the artifact.
    EXPECT_EQ(sum, artifact().size());
  }
  // A missing artifact fails without Finished.
  std::vector<DownloadEvent> events;
  // The "none" scenario has no artifact to serve, which gives a real 404 from a running server.
  auto missing = download("http://localhost:" + std::to_string(stub_->port()) + "/none/artifact",
                          [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "update download answered status 404");
  for (const auto& e : events) EXPECT_FALSE(std::holds_alternative<DownloadFinished>(e));
}

TEST_F(UpdateFlow, InstallReplacesTheExecutableKeepingItsMode) {
  // `install` is given the result of verification, not the downloaded bytes, so verifying has to
  // come first.
  auto verified = verify_artifact(artifact(), read_file(dir_->path() / "good.minisig"), key_->public_key_setting());
  ASSERT_TRUE(verified) << verified.error();
  ASSERT_TRUE(install(*verified, target_));
  EXPECT_EQ(read_file(target_), artifact());
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Must run before the folder below is created, since that would be a second entry in the
  // directory.
  expect_alone();

  // A target that cannot be replaced leaves nothing behind.
  auto folder = work_.path() / "folder";
  std::filesystem::create_directory(folder);
  auto r = install(*verified, folder);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not a regular file"), std::string::npos) << r.error();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Builds the argument object for the service's download calls: `channel(7)` is `{"channel":7}`,
// and the same number comes back in each progress event.
Json channel(int id) { return json{{"channel", id}}; }

TEST_F(UpdateFlow, AddOnChecksDownloadsWithProgressAndInstalls) {
  auto sink = std::make_shared<RecordingSink>();
  // One service object is used throughout because it carries state between calls: the check finds
  // the offer, the download keeps the bytes, and the install uses them up.
  UpdaterService service(settings("offer"), sink);

  auto checked = service.check();
  ASSERT_TRUE(checked) << checked.error();
  // Comparing the whole text also catches unexpected extra fields, which field-by-field checks
  // would miss.
  EXPECT_EQ(checked->dump(), Json({{"version", "0.6.0"},
                                   {"currentVersion", kCurrent},
                                   {"date", "2026-12-01T10:00:00Z"},
                                   {"body", "Faster terminals."}})
                                 .dump());

  auto downloaded = service.download(channel(7));
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_TRUE(downloaded->is_null());
  auto events = sink->named(kProgressEvent);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().payload.dump(),
            R"({"channel":7,"event":"Started","data":{"contentLength":)" + std::to_string(artifact().size()) + "}}");
  EXPECT_EQ(events.back().payload.dump(), R"({"channel":7,"event":"Finished","data":{}})");
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].payload["event"], "Progress");
    EXPECT_EQ(events[i].payload["channel"], 7);
    sum += events[i].payload["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, artifact().size());
  expect_untouched();  // downloading alone replaces nothing

  auto installed = service.install(json::object());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(target_), artifact());
  // The downloaded bytes are not installed twice.
  EXPECT_EQ(service.install(json::object()).error(), "no update has been downloaded");
}

TEST_F(UpdateFlow, AddOnDownloadAndInstallWithoutLengthOrChannel) {
  auto sink = std::make_shared<RecordingSink>();
  UpdaterService service(settings("chunked"), sink);
  ASSERT_TRUE(service.check());
  ASSERT_TRUE(service.download_and_install(channel(3)));
  EXPECT_EQ(read_file(target_), artifact());
  auto events = sink->named(kProgressEvent);
  ASSERT_FALSE(events.empty());
  // Without a Content-Length the field is still present, as null, so a listener can rely on the
  // key being there.
  EXPECT_EQ(events.front().payload.dump(), R"({"channel":3,"event":"Started","data":{"contentLength":null}})");

  // Without a channel the download is silent.
  write_file(target_, kOldExecutable);
  sink->clear();
  // No new check is made: the offer found earlier must still be usable after an install, although
  // the downloaded bytes are gone. The sink was cleared first so that older events do not count.
  ASSERT_TRUE(service.download(json::object()));
  EXPECT_TRUE(sink->events().empty());
  ASSERT_TRUE(service.install(json::object()));
  EXPECT_EQ(read_file(target_), artifact());
}

TEST_F(UpdateFlow, AddOnRefusesTamperedOrForeignUpdatesAndReplacesNothing) {
  struct Case {
    const char* scenario;
    const char* why;
    std::string key;
  };
  for (const Case& c : {Case{"tampered", "signature does not match the update", key_->public_key_setting()},
                        Case{"wrongkey", "signature was made with another key", key_->public_key_setting()},
                        Case{"offer", "no update-signing public key is configured", ""}}) {
    SCOPED_TRACE(c.scenario);
    UpdaterSettings s = settings(c.scenario);
    s.public_key = c.key;
    UpdaterService service(s, std::make_shared<RecordingSink>());
    // Checking and downloading succeed in these cases too, because the signature is judged at
    // install time. That is why the refusal is expected from the next call.
    ASSERT_TRUE(service.check());
    ASSERT_TRUE(service.download(channel(1)));
    auto r = service.install(json::object());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(std::string("update refused: ") + c.why), std::string::npos) << r.error();
    expect_untouched();
    // The combined call must refuse for the same reason, so it cannot serve as a way around
    // verification.
    auto both = service.download_and_install(channel(1));
    ASSERT_FALSE(both);
    EXPECT_NE(both.error().find(c.why), std::string::npos) << both.error();
    expect_untouched();
  }
}

TEST_F(UpdateFlow, AddOnNeedsACheckBeforeADownloadAndADownloadBeforeAnInstall) {
  UpdaterService service(settings("none"), std::make_shared<RecordingSink>());
  // Each step is tried too early on purpose: nothing has been downloaded yet, and the next line
  // asks for a download before any check.
  EXPECT_EQ(service.install(json::object()).error(), "no update has been downloaded");
  EXPECT_EQ(service.download(channel(1)).error(), "no update is available: check for updates first");
  auto none = service.check();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
  // A check that found nothing does not unlock downloading; a completed check is not enough
  // without an offer.
  EXPECT_FALSE(service.download_and_install(channel(1)));
  auto bad = service.download(json{{"channel", "seven"}});
  ASSERT_FALSE(bad);
  // No update is available here either, yet the error must mention the channel, so the arguments
  // are examined before the state.
  EXPECT_NE(bad.error().find("channel"), std::string::npos) << bad.error();
  expect_untouched();
}

TEST(UpdateSettings, OverridesOnlyWhenGiven) {
  UpdaterSettings base;
  base.endpoints = {"https://example.invalid/update?target={{target}}"};
  base.public_key = "KEY";
  {
    auto s = apply_overrides(base, nullptr, "");
    EXPECT_EQ(s.endpoints, base.endpoints);
    EXPECT_EQ(s.public_key, "KEY");
  }
  auto s = apply_overrides(base, "http://localhost:9/u?t={{target}}", "OTHER");
  // A given endpoint replaces the whole list instead of joining it, so exactly one entry is
  // expected.
  EXPECT_EQ(s.endpoints, std::vector<std::string>{"http://localhost:9/u?t={{target}}"});
  EXPECT_EQ(s.public_key, "OTHER");
}

TEST(UpdateSettings, EnvironmentChoosesNothingInAShippedBuild) {
  UpdaterSettings base;
  base.endpoints = {"https://example.invalid/update?target={{target}}"};
  base.public_key = "KEY";
  // Both variables hold usable values that differ from the base, so unchanged settings show they
  // were ignored, not merely absent.
  ScopedEnv e("TALVU_UPDATE_ENDPOINT", "http://localhost:9/u?t={{target}}");
  ScopedEnv k("TALVU_UPDATE_PUBKEY", "OTHER");
  auto s = apply_environment(base);
  EXPECT_EQ(s.endpoints, base.endpoints);
  EXPECT_EQ(s.public_key, "KEY");
}

TEST(UpdateSettings, EndpointExpansion) {
  // Only the inserted values are percent-encoded; the template's own `?`, `&` and `=` stay as they
  // are. In "0.5.7+a b" the plus becomes `%2B`, since many servers read a bare plus in a query as
  // a space, and the space becomes `%20`.
  EXPECT_EQ(expand_endpoint("https://h/u?target={{target}}&current_version={{current_version}}", "linux", "0.5.7+a b"),
            "https://h/u?target=linux&current_version=0.5.7%2Ba%20b");
}

}  // namespace
}  // namespace talvu::update
