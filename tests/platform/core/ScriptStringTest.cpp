/*
 * Checks ScriptString, which turns text into a double-quoted script literal, escaping quotes,
 * backslashes, newlines and U+2028/U+2029 while leaving </script> unchanged.
 */
#include "core/ScriptString.h"

#include <gtest/gtest.h>

using platform::ScriptString;

TEST(ScriptString, QuotesAndEscapesTheText) {
    EXPECT_EQ(ScriptString(QStringLiteral("plain")), QStringLiteral("\"plain\""));
    EXPECT_EQ(ScriptString(QStringLiteral("a\"b\\c\nd</script>")),
              QStringLiteral("\"a\\\"b\\\\c\\nd</script>\""));
    EXPECT_EQ(ScriptString(QString()), QStringLiteral("\"\""));
}

TEST(ScriptString, EscapesTheLineSeparatorsJsonLeavesRaw) {
    const QString text = QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) +
                         QStringLiteral("c");
    EXPECT_EQ(ScriptString(text), QStringLiteral("\"a\\u2028b\\u2029c\""));
}
