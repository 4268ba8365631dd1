/*
 * Provides a modal login form with a login edit, a masked password edit, and OK and Cancel buttons
 * wired to accept and reject. A caller sets the remembered login, calls applyFocusRule, runs exec,
 * and then reads login and password back as typed.
 */
#include "LoginDialog.h"

#include "ui/common/Common.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace korvanta {

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent)
{
    InitForm(this, true);
    setWindowTitle(QStringLiteral("Авторизация"));
    auto* form = new QFormLayout(this);
    login_ = new QLineEdit(this);
    // The object names match the USR_LOGIN and USR_PAS fields that the card-based login prompt
    // looks up.
    login_->setObjectName(QStringLiteral("USR_LOGIN"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("USR_PAS"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Логин"), login_);
    form->addRow(QStringLiteral("Пароль"), password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(320);
}

void LoginDialog::setLogin(const QString& login)
{
    login_->setText(login);
}

QString LoginDialog::login() const
{
    return login_->text();
}

QString LoginDialog::password() const
{
    return password_->text();
}

void LoginDialog::applyFocusRule()
{
    // With a remembered login already filled in, the user can start typing the password at once.
    if (login_->text().isEmpty())
        login_->setFocus();
    else
        password_->setFocus();
}

}  // namespace korvanta
