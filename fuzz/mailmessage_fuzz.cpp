// libFuzzer target: arbitrary bytes as a message source, parsed, every part decoded, built
// again and the result parsed once more; the bytes are also parsed through the byte path. It must
// end without a crash, a hang or a sanitizer report; the message's own errors (EclException) are an
// allowed outcome.
#include "clMailMessage.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

namespace {

void DecodeAll(const TclMessageBodies& ABodies) {
    for (const auto& part : ABodies) {
        if (auto* multi = dynamic_cast<TclMultipartBody*>(part.get()))
            DecodeAll(multi->Bodies());
        else if (auto* text = dynamic_cast<TclTextBody*>(part.get()))
            (void)text->Strings();
        else
            (void)part->GetData();
        if (auto* attachment = dynamic_cast<TclAttachmentBody*>(part.get()))
            (void)attachment->SafeFileName();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    TclLines lines;
    AddTextToLines(lines, QByteArrayView(reinterpret_cast<const char*>(AData), qsizetype(ASize)),
                   false);
    TclMailMessage message;
    // Odd inputs also go through the host's data events.
    if (ASize % 2) {
        message.OnSaveAttachment = [](TclMailMessage*, TclAttachmentBody*, const QString&,
                                      std::unique_ptr<QIODevice>& AStream, bool& AHandled) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->open(QIODevice::WriteOnly);
            AStream = std::move(buffer);
            AHandled = true;
        };
        message.OnDataAdded = [](TclMailMessage*, TclMessageBody*, QIODevice* AStream) {
            (void)AStream->size();
        };
    }
    try {
        message.SetMessageSource(lines);
        DecodeAll(message.Bodies());
        (void)message.MessageText();
        (void)message.Attachments().Count();
        (void)message.Images().Count();
        const TclLines built = message.MessageSource();
        TclMailMessage again;
        again.SetMessageSource(built);
        DecodeAll(again.Bodies());
    } catch (const EclException&) {
    }
    // The same bytes through the byte path, which keeps offsets into one shared buffer.
    try {
        TclMailMessage fromBytes;
        fromBytes.OnSaveAttachment = message.OnSaveAttachment;
        fromBytes.OnDataAdded = message.OnDataAdded;
        fromBytes.SetMessageBytes(
            QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize)));
        DecodeAll(fromBytes.Bodies());
        (void)fromBytes.MessageText();
        TclMailMessage again;
        again.SetMessageBytes(QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize)));
        again.SetBodies(fromBytes.Bodies());
        (void)again.MessageSource();
    } catch (const EclException&) {
    }
    return 0;
}
