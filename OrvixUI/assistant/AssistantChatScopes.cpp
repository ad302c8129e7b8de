/*
 * Turns plain QML values into scope options and sections, and sections into the flat rows of a
 * menu. Typed values reach QML inside variants; the overloads that take variants unpack them and
 * pass them to the typed ones, which hold the rules. In lists, elements of the wrong type are
 * dropped, whereas a selected value of the wrong type is read as a default option. No state is
 * kept between calls.
 */
#include "assistant/AssistantChatScopes.h"

#include "style/Theme.h"
#include "symbols/SymbolImageProvider.h"

#include <QFile>
#include <QVariantMap>

namespace orvix {

namespace {

constexpr double headlineSpacing = 8;

QList<AssistantChatScopeOption> scopeOptionsOf(const QVariantList& values)
{
    QList<AssistantChatScopeOption> options;
    for (const QVariant& value : values) {
        // Without this check a value of another type would be read as a default option and add a
        // blank entry.
        if (value.canConvert<AssistantChatScopeOption>())
            options.append(value.value<AssistantChatScopeOption>());
    }
    return options;
}

} // namespace

QVariant AssistantChatScopes::option(const QString& id, const QString& title, const QVariant& compactTitle,
    const QString& family, bool symbolIcon, const QString& iconName, bool filtered)
{
    // Undefined and null both mean "not given". An empty string that is not null counts as given,
    // so the compact title then stays empty instead of taking the title.
    const std::optional<QString> compact
        = compactTitle.isValid() && !compactTitle.isNull() ? std::optional(compactTitle.toString()) : std::nullopt;
    return QVariant::fromValue(AssistantChatScopeOption::make(id, title, compact,
        AssistantChatScopeFamily::fromRawValue(family).value_or(AssistantChatScopeFamily::meetings),
        symbolIcon ? AssistantChatScopeIcon::system(iconName) : AssistantChatScopeIcon::asset(iconName),
        filtered ? AssistantChatScopeOption::Kind::filtered : AssistantChatScopeOption::Kind::all));
}

QVariant AssistantChatScopes::section(const QVariant& id, const QString& title, const QVariantList& options)
{
    const std::optional<QString> identity = id.isValid() && !id.isNull() ? std::optional(id.toString()) : std::nullopt;
    return QVariant::fromValue(AssistantChatScopeSection::make(identity, title, scopeOptionsOf(options)));
}

AssistantChatScopeTokenLook AssistantChatScopes::tokenLook(int style, Theme* theme)
{
    // Any number but 1 and 2 falls to inline, so 0, 7 and -1 all draw the bare label.
    const auto tokenStyle = style == 2 ? AssistantChatScopeTokenLook::Style::hero
        : style == 1                   ? AssistantChatScopeTokenLook::Style::chip
                                       : AssistantChatScopeTokenLook::Style::inline_;
    // A null theme gets a temporary one. The look holds its colours and fonts by value, so it can
    // outlive it.
    if (!theme) {
        Theme fallback(nullptr);
        return AssistantChatScopeTokenLook::of(tokenStyle, fallback);
    }
    return AssistantChatScopeTokenLook::of(tokenStyle, *theme);
}

QString AssistantChatScopes::iconSource(const QVariant& value, const QColor& color, const QString& weight)
{
    if (!value.canConvert<AssistantChatScopeIcon>())
        return {};
    const auto icon = value.value<AssistantChatScopeIcon>();
    if (icon.name.isEmpty())
        return {};
    // A weight name that is not recognised draws as regular.
    if (icon.isSymbol())
        return SymbolImageProvider::source(
            icon.name, color, SymbolWeight::fromRawValue(weight).value_or(SymbolWeight::regular));
    // Images are looked up by name among the kit's own artwork only.
    const QString path = QStringLiteral(":/OrvixUI/logos/%1.svg").arg(icon.name);
    // The file check needs the ":/" resource path and QML needs a URL, so the prefix is added
    // last: ":/OrvixUI/logos/a.svg" becomes "qrc:/OrvixUI/logos/a.svg".
    return QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}

AssistantChatScopeOption AssistantChatScopes::displayedScopeOption(const AssistantChatScopeOption& selected)
{
    if (selected.isFiltered())
        return selected;
    // Only the copy's title changes. Its id still matches the menu's row, and its compact title
    // keeps the original wording.
    AssistantChatScopeOption shown = selected;
    // Shown as they stand, in every language.
    shown.title = selected.family == AssistantChatScopeFamily::transcripts ? QStringLiteral("your transcripts")
                                                                           : QStringLiteral("your meetings");
    return shown;
}

QVariant AssistantChatScopes::displayedScopeOption(const QVariant& selected)
{
    return QVariant::fromValue(displayedScopeOption(selected.value<AssistantChatScopeOption>()));
}

QVariantList AssistantChatScopes::menuRows(const QList<AssistantChatScopeSection>& sections, const QString& selectedID)
{
    QVariantList rows;
    for (const AssistantChatScopeSection& section : sections) {
        // The prefixes keep headings and options apart, and an option's key includes its section:
        // option "m1" under section "recent" gets "option:recent:m1", distinct from the same
        // option in another section.
        rows.append(QVariantMap{{"isHeading", true}, {"title", section.title}, {"key", "section:" + section.id}});
        for (const AssistantChatScopeOption& option : section.options) {
            // An option listed in two sections is marked as selected in both, since only its id is
            // compared.
            rows.append(
                QVariantMap{{"isHeading", false}, {"title", option.title}, {"option", QVariant::fromValue(option)},
                    {"isSelected", option.id == selectedID}, {"key", "option:" + section.id + ":" + option.id}});
        }
    }
    return rows;
}

QVariantList AssistantChatScopes::menuRows(const QVariantList& values, const QVariant& selected)
{
    QList<AssistantChatScopeSection> sections;
    for (const QVariant& value : values) {
        if (value.canConvert<AssistantChatScopeSection>())
            sections.append(value.value<AssistantChatScopeSection>());
    }
    // With nothing selected the id is empty, so no option that has an id is marked.
    return menuRows(sections, selected.value<AssistantChatScopeOption>().id);
}

QColor AssistantChatScopes::scopeLabelFill(bool hovered, bool dark)
{
    if (!hovered)
        return Qt::transparent;
    if (dark)
        return QColor::fromRgbF(1, 1, 1, 0.08f);
    QColor primary = SchemeColors::primary(ColorScheme::Light);
    primary.setAlphaF(0.07f);
    return primary;
}

bool AssistantChatScopes::headlineStacks(double availableWidth, double headlineWidth, double menuWidth)
{
    // An exact fit stays on one row: 200 + 8 + 92 in a width of 300 does not stack, but in 299 it
    // does.
    return headlineWidth + headlineSpacing + menuWidth > availableWidth;
}

} // namespace orvix
