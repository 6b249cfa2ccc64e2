/*
 * Turns a JSON language map into a QMap of texts and picks the stored language's entry through
 * SharedStore.
 */
#include "core/utils/language_text.h"

#include "data/datastores/local/shared_store.h"

namespace velmorant {

QMap<QString, QString> textMap(const json::Json &translations)
{
    QMap<QString, QString> texts;
    // Anything other than an object gives an empty map rather than an error.
    if (!translations.is_object())
        return texts;
    for (const auto &[code, text] : translations.items())
        if (text.is_string())
            texts.insert(QString::fromStdString(code), QString::fromStdString(text.get<std::string>()));
    return texts;
}

std::optional<QString> translatedText(const std::optional<json::Json> &translations)
{
    if (!translations)
        return std::nullopt;
    return SharedStore::getLanguage(textMap(*translations));
}

} // namespace velmorant
