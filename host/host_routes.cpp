#include "host/host_routes.h"

#include "host/host_api_routes.h"
#include "host/host_status.h"
#include "host/index_page.h"
#include "host/wake_route.h"

namespace brindle {

// The table is searched in order and the first match wins.
void RegisterHostRoutes(HttpServer& server, const HostApiContext& context, bool direct) {
  AddGetRoute(server, "/api/device", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleDeviceGet(context, direct, request, response);
  });
  AddGetRoute(server, "/api/status", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleStatusGet(context, direct, request, response);
  });
  AddWakeRoute(server, context, direct);
  AddPostRoute(server, "/api/update/check", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleUpdateCheckPost(context, direct, request, response);
  });
  AddPostRoute(server, "/api/update/install", [&context, direct](HttpRequest& request, HttpResponse& response) {
    HandleUpdateInstallPost(context, direct, request, response);
  });
  AddDisplayRoutes(server, context, direct);
  RegisterSessionRoutes(server, direct, context.sessionRoutes);
  AddGetRoute(server, "/icon-180.png", [&context](HttpRequest& request, HttpResponse& response) {
    HandleIconGet(context, request, response);
  });
  for (const char* page : {"/", "/index.html", "/display/{id}"}) {
    AddGetRoute(server, page, [&context, direct](HttpRequest& request, HttpResponse& response) {
      ServeIndexPage(context, direct, request, response);
    });
  }
  server.SetWebRoot(context.webRoot);
}

}  // namespace brindle
