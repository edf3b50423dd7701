#pragma once

#include <string>
#include <vector>

#include "config/assets.hpp"
#include "config/permissions.hpp"
#include "talvu_version.hpp"

namespace talvu::config {

// The internal scheme that serves the embedded front end. Not "talvu": that is the
// deep-link scheme.
inline constexpr const char* kAppScheme = "talvuapp";
inline constexpr const char* kAppOrigin = "talvuapp://localhost";

inline constexpr const char* kProductName = "Talvu";
inline constexpr const char* kAppVersion = TALVU_APP_VERSION;          // what the page and the updater see
inline constexpr const char* kPackageVersion = TALVU_PACKAGE_VERSION;  // start-up line, crash release, terminal env
inline constexpr const char* kIdentifier = "com.talvu.ide";

struct WindowConfig {
  std::string label;
  std::string page;  // resolved against the app origin
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;  // 0: no minimum
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool shadow = true;
  unsigned background_rgba = 0x08080aff;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of a minisign public-key file
};

// Hosted-service addresses the policy names; build settings, not user settings.
struct ServiceHosts {
  std::string maker_site = "talvu.dev";
  std::string crash_ingest = "ingest.sentry.io";
  std::string analytics = "posthog.com";
  std::string analytics_ingest = "i.posthog.com";
  std::string auth = "supabase.co";
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;
  UpdaterConfig updater;
  std::vector<std::string> deep_link_schemes;
  PermissionList permissions;
  AssetSet assets;
};

// The hosts this build was configured with.
ServiceHosts service_hosts();

std::string content_security_policy(const ServiceHosts& hosts);

// Pure construction from constants: reads no file and no environment variable.
AppContext build_context(AssetSet assets);

}  // namespace talvu::config
