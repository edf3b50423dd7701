/*
 * Assembles the start-up description of the application: its identity, two windows, content
 * security policy, update source, link scheme, permissions and page assets. The service hosts are
 * gathered first, and the same set feeds both the policy and the update address, so a changed
 * maker site reaches both.
 */
#include "config/app_config.hpp"

namespace talvu::config {

// Each field must be a bare host name, since the scheme and any "*." are added here and nothing is
// escaped. A "*." source matches subdomains but not the host itself, which is why frames, images
// and media list the maker's site twice. Kinds without a directive, such as fonts, fall back to
// 'self'.
std::string content_security_policy(const ServiceHosts& h) {
  return "default-src 'self'; "
         "connect-src 'self' http://localhost:* ws://localhost:* https://*." + h.crash_ingest +
         " https://*." + h.analytics + " https://*." + h.analytics_ingest + " https://" + h.maker_site +
         " https://*." + h.auth + " wss://*." + h.auth + "; "
         "frame-src http://localhost:* https://localhost:* https://" + h.maker_site + " https://*." + h.maker_site + "; "
         // Lesson videos and their posters come from the maker's web service (a
         // loopback stand-in in tests); with only the page's own origin allowed the
         // lesson's video widget could never play.
         "img-src 'self' http://localhost:* https://" + h.maker_site + " https://*." + h.maker_site + "; "
         "media-src 'self' http://localhost:* https://" + h.maker_site + " https://*." + h.maker_site + "; "
         "script-src 'self' 'unsafe-inline'; "
         "style-src 'self' 'unsafe-inline'";
}

// Only the maker's site is set from the build; the other hosts keep the defaults of ServiceHosts.
ServiceHosts service_hosts() {
  ServiceHosts hosts;
  hosts.maker_site = TALVU_MAKER_SITE;
  return hosts;
}

AppContext build_context(AssetSet assets) {
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kAppVersion;
  ctx.identifier = kIdentifier;

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = kProductName;
  main.width = 1400;
  main.height = 900;
  main.min_width = 800;
  main.min_height = 600;
  main.center = true;
  main.visible = false;  // the page shows it when its start-up is done
  // The list takes a copy, so later changes to the local variable would not reach it.
  ctx.windows.push_back(main);

  WindowConfig splash;
  splash.label = "splash";
  splash.page = "/splash.html";
  splash.title = kProductName;
  splash.width = 420;
  splash.height = 260;
  splash.center = true;
  splash.resizable = false;
  splash.decorations = false;
  splash.always_on_top = true;
  splash.shadow = false;
  ctx.windows.push_back(splash);

  ServiceHosts hosts = service_hosts();
  ctx.csp = content_security_policy(hosts);
  // The double-brace placeholders stay as literal text here; only the host is filled in.
  ctx.updater.endpoints = {"https://" + hosts.maker_site +
                           "/api/vesterhal/update?target={{target}}&current_version={{current_version}}"};
  ctx.updater.public_key = TALVU_UPDATE_PUBKEY;
  ctx.deep_link_schemes = {"talvu"};
  ctx.permissions = PermissionList::standard();
  ctx.assets = std::move(assets);
  return ctx;
}

}  // namespace talvu::config
