// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/proxy_settings_dialog.h"

#include "app/message_box.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tamberly {

// Builds the window: the check box for whether the proxy is used, a line for host:port, and, only
// when places is non-empty, a plain-text label listing each place on its own bulleted line. save
// is kept for accept.
ProxySettingsDialog::ProxySettingsDialog(const std::string& server, bool on, const std::vector<std::string>& places,
                                         View::SaveProxySetting save, QWidget* parent)
    : QDialog(parent), m_save(std::move(save)), m_server(new QLineEdit(this)),
      m_on(new QCheckBox(tr("Use a proxy server"), this)) {
    setWindowTitle(tr("Internet Options"));
    // The dialog is freed once it closes, by OK or Cancel alike, so no pointer to it may be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Wide enough for a host name and port to show whole.
    m_server->setMinimumWidth(m_server->fontMetrics().horizontalAdvance(QStringLiteral("proxy.example.org:65535")) +
                              24);
    m_server->setObjectName(QStringLiteral("server"));
    m_server->setText(QString::fromStdString(server));
    m_server->setPlaceholderText(tr("host:port"));
    m_on->setObjectName(QStringLiteral("useProxy"));
    m_on->setChecked(on);

    auto* form = new QFormLayout;
    form->addRow(tr("Proxy server:"), m_server);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_on);
    layout->addLayout(form);
    if (!places.empty()) {
        QString text = tr("A change is written to:");
        for (const auto& place : places)
            text += QStringLiteral("\n\u2022 ") + QString::fromStdString(place);
        auto* written = new QLabel(text, this);
        written->setObjectName(QStringLiteral("places"));
        // Plain text, so a place's name is shown as written and never read as markup.
        written->setTextFormat(Qt::PlainText);
        written->setWordWrap(true);
        layout->addWidget(written);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // OK reaches the overridden accept below, so a refused save can keep the window open.
    connect(buttons, &QDialogButtonBox::accepted, this, &ProxySettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProxySettingsDialog::reject);
}

void ProxySettingsDialog::accept() {
    // save gets the text as typed and the box's state. A non-empty return is the reason for a
    // refusal, shown over this dialog, which then stays open with the entries kept; an empty
    // return closes it as accepted.
    const std::string why = m_save(m_server->text().toStdString(), m_on->isChecked());
    if (!why.empty()) {
        showMessage(this, why);
        return;
    }
    QDialog::accept();
}

} // namespace tamberly
