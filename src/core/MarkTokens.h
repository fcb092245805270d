#pragma once
// Splitting the mark field into search tokens.
//
// Characters 1 to 32 and commas separate tokens. A token that begins with a
// double quote runs to the next quote that is not doubled ("" inside stands
// for one quote, blanks and commas belong to it); without a closing quote it
// runs to the end. Text right after a closing quote starts the next token.
// Empty tokens are dropped, since they mark nothing.

#include <QString>
#include <QStringList>

namespace quorvel {

QStringList splitMarkTokens(const QString& field);

} // namespace quorvel
