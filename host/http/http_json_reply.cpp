/*
 * Turns a JSON value into a finished reply by setting the status and handing the compact text to
 * SetResponseBody; an error is wrapped in a one-member object and takes the same path.
 */
#include "host/http/http_json_reply.h"

#include "foundation/json_writer.h"

namespace brindle {

void SendJson(HttpResponse& response, JsonRef value, int status) {
  response.status = status;
  SetResponseBody(response, SerializeJson(value, false), "application/json");
}

void SendJsonError(HttpResponse& response, std::string_view message, int status) {
  JsonValue error = MakeJsonObject();
  SetJsonStringViewMember(error, "error", message);
  SendJson(response, error, status);
}

void SendEmptyJson(HttpResponse& response) {
  response.status = 200;
  SetResponseBody(response, "{}", "application/json");
}

}  // namespace brindle
