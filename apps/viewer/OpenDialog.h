#pragma once

#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace scrivio
{

// The viewer's Open dialog: the document server's address, the document number and the page to
// show first. Its children carry the objectNames txtServer, spnDocument, spnPage, cmdOK and cmdCancel.
class OpenDialog : public QDialog
{
public:
    explicit OpenDialog(QWidget *parent = nullptr);

    void setServer(const QString &address);
    QString server() const;
    void setDocument(qint32 docID);
    qint32 document() const;
    void setPage(qint16 page);
    qint16 page() const;

private:
    QLineEdit *txtServer;
    QSpinBox *spnDocument;
    QSpinBox *spnPage;
};

} // namespace scrivio
