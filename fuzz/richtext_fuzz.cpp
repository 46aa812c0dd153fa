// libFuzzer target: arbitrary bytes as a rich-text (RTF) document and as a document of the
// editor's own format. Each must be read or refused without a crash, a hang or a sanitizer
// report; what was read must be written again and read back to the same text.
#include "richedit/RVNative.h"
#include "richedit/RVRtf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QByteArray data(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    platform::RVContent rtf;
    if (platform::ReadRtf(data, rtf)) {
        platform::RVContent again;
        if (!platform::ReadRtf(platform::WriteRtf(rtf), again) ||
            again.PlainText() != rtf.PlainText())
            abort();
    }
    platform::RVContent native;
    if (platform::ReadRVF(data, native)) {
        platform::RVContent again;
        if (!platform::ReadRVF(platform::WriteRVF(native), again) ||
            again.PlainText() != native.PlainText())
            abort();
    }
    return 0;
}
