// Any bytes render: the part before the first NUL byte is the Markdown text, the part after it
// the search text whose matches are emphasised. The document is then laid out in full.
#include "markdown/markdown_renderer.h"
#include "markdown/markdown_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

// The application is never destroyed (see below), so the font patterns that Qt's fontconfig
// database holds are still allocated at exit. They belong to fontconfig, which only FcFini, run
// by the application's destructor, would free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Fonts and text layout need a GUI application; the offscreen platform needs no display.
    // It lives as long as the process: libFuzzer leaves through exit(), after Qt's own static
    // data is gone, so destroying the application then would crash.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* const application = new QGuiApplication(*argc, *argv);
    (void)application;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString search = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));

    const bool dark = size > 0 && (data[size - 1] & 1);
    const orvantel::MarkdownTheme theme = dark ? orvantel::MarkdownTheme::darkTheme()
                                               : orvantel::MarkdownTheme::light();
    orvantel::MarkdownRenderOptions options;
    options.maxImageWidth = 600;
    options.search = search;
    orvantel::MarkdownRendering rendering = orvantel::renderMarkdown(text, theme, options);
    rendering.document->setTextWidth(640);
    rendering.document->documentLayout()->documentSize();
    return 0;
}
