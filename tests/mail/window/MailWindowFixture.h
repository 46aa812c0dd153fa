#pragma once
#include "TestEnv.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

// A message's lines: a header with sender, subject and date, any extra header lines, a body.
inline TclLines MakeMessage(const QByteArray& subject, const TclLines& extraHeader = {},
                            const QByteArray& body = "Body") {
    TclLines lines{"From: Sender <s@example.org>", "To: r@example.org", "Subject: " + subject,
                   "Date: Sat, 12 Dec 2026 10:00:00 +0000"};
    lines += extraHeader;
    lines += TclLines{"", body};
    return lines;
}

// The mail window in a fresh program folder, with every dialog scripted.
class MailWindowTest : public ::testing::Test {
protected:
    void TearDown() override { Form.reset(); }

    // Writes messages.dat: one item per (lines, status, read) entry.
    struct Stored {
        TclLines lines;
        TclMailMessageStatus status = msInbox;
        bool read = false;
    };
    void WriteStore(const QList<Stored>& messages) {
        TclMailMessageList list;
        for (const Stored& m : messages) {
            TclMailMessageItem* item = list.Add();
            item->SetMailMessage(m.lines);
            item->SetStatus(m.status);
            item->SetMarkedAsRead(m.read);
        }
        list.Store(Env.File(QStringLiteral("messages.dat")));
    }
    // The store as it is on disk once the open window's writes have ended.
    std::unique_ptr<TclMailMessageList> StoreOnDisk() {
        if (Form)
            Form->FStoreWriter->WaitForIdle();
        auto list = std::make_unique<TclMailMessageList>();
        list->Load(Env.File(QStringLiteral("messages.dat")));
        return list;
    }

    TMainForm* Open() {
        Form = std::make_unique<TMainForm>();
        Form->show();
        EXPECT_TRUE(WaitFor([&] { return Form->isVisible(); }));
        return Form.get();
    }
    template <class T> T* Find(const char* name) const {
        T* w = Form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList FolderCaptions() const {
        QStringList captions;
        auto* tree = Find<QTreeWidget>("tvFolders");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            captions.append(tree->topLevelItem(i)->text(0));
        return captions;
    }
    void SelectFolder(int node) {
        auto* tree = Find<QTreeWidget>("tvFolders");
        tree->setCurrentItem(tree->topLevelItem(node));
    }
    // The window closed, no store and no dialog shown: the start of a fresh run in one test.
    void StartAfresh() {
        Form.reset();
        QFile::remove(Env.File(QStringLiteral("messages.dat")));
        Env.Shown.clear();
    }
    // The texts of the error boxes shown, in order.
    QStringList ErrorsShown() const {
        QStringList out;
        for (const platform::DialogRequest& r : Env.Shown)
            if (r.icon == platform::MsgIcon::Error)
                out.append(r.text);
        return out;
    }
    TMessageListView* List() const { return Find<TMessageListView>("lvMessages"); }
    int Rows() const { return List()->model()->rowCount(); }
    void SelectRow(int row) { List()->selectRow(row); }
    QVariant Cell(int row, int column, int role = Qt::DisplayRole) const {
        return List()->model()->index(row, column).data(role);
    }
    void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
    void Trigger(const char* name) { Find<QAction>(name)->trigger(); }

    TestEnv Env;
    std::unique_ptr<TMainForm> Form;
};
