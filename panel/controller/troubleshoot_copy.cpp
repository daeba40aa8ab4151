// "Copy for AI": the problem, the context and the state, with any passcode taken out, for the
// user to hand to an assistant together with the assistants' help page.
#include <string>

#include "foundation/file_version.h"
#include "foundation/text.h"
#include "panel/controller/panel_commands.h"
#include "panel/panel_state.h"
#include "panel/troubleshooting_text.h"

namespace brindle {

void CopyTroubleshootText(const std::u16string& context, const std::u16string& error, const std::u16string& status,
                          unsigned timerId) {
  const PanelState& panel = Panel();
  const bool chinese = panel.status.language == "zh-Hans" || panel.status.language == "zh-Hant";
  const std::u16string version =
      Utf8ToWide(panel.status.update.current.empty() ? GetFileVersionString() : panel.status.update.current);
  const std::u16string help = Utf8ToWide(TroubleshootingHelpUrl);
  const std::u16string safeContext = RedactTokens(context);
  const std::u16string safeError = RedactTokens(error);
  const std::u16string safeStatus = RedactTokens(status);
  std::u16string text;
  if (chinese) {
    text = u"\u53C2\u8003 " + help + u" \u6392\u67E5\u4EE5\u4E0B\u95EE\u9898\uFF1A\r\n\u5E73\u53F0: Windows\r\n\u7248\u672C: " +
           version + u"\r\n\u573A\u666F: " + safeContext + u"\r\n\u9519\u8BEF: " + safeError + u"\r\n\u72B6\u6001: " +
           safeStatus;
  } else {
    text = u"Troubleshoot this issue using " + help + u":\r\nPlatform: Windows\r\nVersion: " + version +
           u"\r\nContext: " + safeContext + u"\r\nError: " + safeError + u"\r\nStatus: " + safeStatus;
  }
  CopyTextWithFeedback(text, timerId, 2000);
}

}  // namespace brindle
