#include "core/format/date_format_locale.h"

#include <string>

#include "core/api/layer.h"

namespace Processor {
namespace {

constexpr LCID UserDefaultLocale = 0x400;
// Locale texts and formatted dates longer than this are not read.
constexpr int TextCapacity = 100;

// The length without the NUL of a system answer that counts it.
int TextLength(int answer) { return answer > 0 ? answer - 1 : 0; }

}  // namespace

String ReadLocaleText(LCTYPE type) {
    wchar_t buffer[TextCapacity];
    if (!Windows::TheLayer) return String();
    const int answer = Windows::TheLayer->GetLocaleInfo(UserDefaultLocale, type, buffer, TextCapacity);
    return String(buffer, TextLength(answer));
}

int FormatSystemTime(String& out, TimeText kind, const String& picture, const SYSTEMTIME& time) {
    out.remove();
    if (picture.isEmpty() || !Windows::TheLayer) return 0;
    std::wstring terminated(AsWide(picture.getBuffer()), picture.length());
    wchar_t buffer[TextCapacity];
    const int answer =
        kind == TimeText::Date
            ? Windows::TheLayer->GetDateFormat(UserDefaultLocale, 0, &time, terminated.c_str(), buffer, TextCapacity)
            : Windows::TheLayer->GetTimeFormat(UserDefaultLocale, 0, &time, terminated.c_str(), buffer, TextCapacity);
    const int length = TextLength(answer);
    out.setTo(AsUChar(buffer), length);
    return length;
}

}  // namespace Processor
