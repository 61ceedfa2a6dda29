#pragma once

// Words and sentences for the Markdown benchmarks from a small deterministic generator, so that
// every run of a benchmark measures the same text.

#include <QLatin1String>
#include <QString>

#include <functional>
#include <vector>

namespace orvantel::bench {

class MarkdownWords {
public:
    // Which words of a sentence carry inline markup: one in `oneIn` takes one of `kinds`, each
    // turning the word (drawing more words if it likes) into its marked-up form. With no kinds,
    // no word is marked and no number is drawn for the choice.
    struct Markup {
        using Kind = std::function<QString(const QString& word, MarkdownWords& words)>;
        unsigned oneIn = 0;
        std::vector<Kind> kinds;
    };

    explicit MarkdownWords(unsigned seed) : state_(seed) {}

    QString word() {
        static const char* const words[] = {
            "editor", "document", "password", "encrypted", "window", "search", "preview",     "render", "table",
            "quote",  "list",     "orvantel", "markdown",  "theme",  "colour", "layout",      "cursor", "frame",
            "block",  "inline",   "lorem",    "ipsum",     "dolor",  "amet",   "consectetur", "elit"};
        return QLatin1String(words[next() % (sizeof words / sizeof *words)]);
    }

    QString sentence(int count, const Markup& markup = plain()) {
        QString text;
        for (int i = 0; i < count; ++i) {
            if (i)
                text += QLatin1Char(' ');
            const QString w = word();
            if (markup.kinds.empty() || next() % markup.oneIn != 0) {
                text += w;
                continue;
            }
            text += markup.kinds[next() % markup.kinds.size()](w, *this);
        }
        return text;
    }

    unsigned next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 16;
    }

private:
    unsigned state_;

    static const Markup& plain() {
        static const Markup none;
        return none;
    }
};

} // namespace orvantel::bench
