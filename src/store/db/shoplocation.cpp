#include "store/db/shoplocation.h"

#include <QDir>
#include <QRegularExpression>

bool ShopLocation::holdsPassword() const
{
    if (m_kind == Kind::File)
        return false;
    static const QRegularExpression keyword(QStringLiteral(R"((^|\s)password\s*=)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression parameter(QStringLiteral(R"(^postgres(ql)?://[^#]*[?&]password=)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression address(QStringLiteral(R"(^postgres(ql)?://[^/@?]*:[^/@?]*@)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text = m_target.trimmed();
    return keyword.match(text).hasMatch() || parameter.match(text).hasMatch() || address.match(text).hasMatch();
}

QString ShopLocation::describe() const
{
    if (m_kind == Kind::File)
        return QDir::toNativeSeparators(m_target);
    QString shown = m_target.trimmed();
    // "password=secret" or "password='se cret'" of a connection string, and
    // the password of a postgresql://user:secret@host address.
    static const QRegularExpression keyword(QStringLiteral(R"((^|\s)password\s*=\s*('(\\.|[^'])*'|\S*))"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression address(QStringLiteral(R"(^(postgres(ql)?://[^:/@]*):[^@/]*@)"),
                                            QRegularExpression::CaseInsensitiveOption);
    shown.replace(keyword, QString());
    shown.replace(address, QStringLiteral("\\1@"));
    shown = shown.simplified();
    return QStringLiteral("数据库服务器：%1").arg(shown.isEmpty() ? QStringLiteral("（默认连接）") : shown);
}
