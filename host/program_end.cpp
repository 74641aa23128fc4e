#include "program_end.h"

#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "binary_messenger.h"
#include "lifecycle_channel.h"
#include "standard_codec.h"

ProgramEnd::ProgramEnd(viewhost::BinaryMessenger& messenger, Steps steps, int moduleWaitMs,
                       QObject* parent)
    : QObject(parent),
      m_messenger(messenger),
      m_steps(std::move(steps)),
      m_moduleWaitMs(moduleWaitMs) {}

void ProgramEnd::request(const QString& reason) {
    if (m_ending) {
        std::fprintf(stderr, "Tovren: already ending (%s ignored)\n", qPrintable(reason));
        std::fflush(stderr);
        return;
    }
    m_ending = true;
    // The cores first: the module's report then goes out on the machine's own way, not through a
    // tunnel that is being taken down.
    m_steps.stopCores();

    viewhost::EncodableMap arguments{
        {viewhost::EncodableValue("reason"), viewhost::EncodableValue(reason.toStdString())}};
    QPointer<ProgramEnd> self(this);
    // Any answer will do (also "not implemented" from a module that does not listen): the module
    // has done what it does at the end.
    m_messenger.send(viewhost::lifecycle::kChannel,
                     viewhost::StandardMethodCodec::encodeMethodCall(
                         {viewhost::lifecycle::kEnding, viewhost::EncodableValue(arguments)}),
                     [self](viewhost::Bytes) {
                         if (self)
                             self->finish();
                     });
    QTimer::singleShot(m_moduleWaitMs, this, &ProgramEnd::finish);
}

void ProgramEnd::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_steps.exit(0);
}
