#include "filebrowser/FileBrowser.h"
#include "ShellFixture.h"
#include "SystemCallLog.h"
#include "filebrowser/CopyWorker.h"
#include "filebrowser/ShellListModel.h"
#include "filebrowser/ShellSelection.h"
#include "hosting/HostedTab.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using platform::DialogRequest;

namespace {
// Opens a menu of the window's menu bar with a click and clicks one of its items, as a person
// does.
void ChooseFromMenu(TfrmListView* form, const QString& menuTitle, const char* item) {
    QMenuBar* bar = form->MainMenu1;
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == menuTitle)
            top = a;
    ASSERT_NE(top, nullptr) << menuTitle.toStdString();
    QMenu* menu = top->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); })) << menuTitle.toStdString();
    QAction* action = form->MenuItem(QLatin1String(item));
    ASSERT_NE(action, nullptr) << item;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Ticks an entry's check box in the details view: a click on the entry, then Space to the view
// that has the focus.
void TickInList(TfrmListView* form, const QString& path) {
    QTest::mouseClick(form->ReportButton, Qt::LeftButton);
    QTreeView* view = form->ShellListDetails;
    ASSERT_TRUE(WaitFor([&] { return form->ListFilter->IndexOf(path).isValid(); }))
        << path.toStdString();
    const QModelIndex item = form->ListFilter->IndexOf(path);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    ASSERT_EQ(QApplication::focusWidget(), view);
    ASSERT_EQ(form->ListFilter->data(item, Qt::CheckStateRole), Qt::Unchecked);
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_EQ(form->ListFilter->data(item, Qt::CheckStateRole), Qt::Checked);
}

// Holds every counting of the check-box selection back until released (or until a minute has
// passed, so that a fault cannot hang the run).
class CountingHold {
public:
    CountingHold() {
        TShellSelection::CountingStep = [this] {
            Held = true;
            const QDeadlineTimer limit(60000);
            while (!FReleased && !limit.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
    }
    ~CountingHold() {
        Release();
        QThreadPool::globalInstance()->waitForDone();
        TShellSelection::CountingStep = nullptr;
    }
    void Release() { FReleased = true; }

    std::atomic<bool> Held{false};

private:
    std::atomic<bool> FReleased{false};
};

// Holds every copy at its next block (after the first `pass` blocks) until released, or until
// half a minute has passed, so that a fault cannot hang the run.
class CopyHold {
public:
    explicit CopyHold(int pass = 0) {
        filebrowser::TFileJob::BeforeCopyBlock = [this, pass](int) {
            if (FBlocks++ < pass)
                return;
            ++FInside;
            Held = true;
            const QDeadlineTimer limit(30000);
            while (!FReleased && !limit.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!FReleased)
                TimedOut = true;
            --FInside;
        };
    }
    ~CopyHold() {
        Release();
        WaitFor([&] { return FInside == 0; });
        filebrowser::TFileJob::BeforeCopyBlock = nullptr;
    }
    void Release() { FReleased = true; }

    std::atomic<bool> Held{false};
    std::atomic<bool> TimedOut{false}; // the copy was waited for until the hold gave up

private:
    std::atomic<int> FBlocks{0};
    std::atomic<int> FInside{0};
    std::atomic<bool> FReleased{false};
};

std::string ToString(const QList<int>& values) {
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts.join(u' ').toStdString();
}

// Every entry of a folder, hidden ones included.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The tab's close button, as the tab strip shows it on the current tab.
QToolButton* TabCloseButton(TAdvPageControl* tabs) {
    for (auto* b : tabs->findChildren<QToolButton*>("TabCloseButton"))
        if (b->isVisible())
            return b;
    return nullptr;
}

const QString kStillCounting = QStringLiteral("The selected files are still being counted.");
} // namespace

namespace {
// A file browser rooted at a small folder:
//   root/a/a1/deep.txt, root/a/inner.txt (5 bytes), root/b/, root/file1.txt (3 bytes),
//   root/.hidden
class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = Env.File("root");
        ASSERT_TRUE(QDir().mkpath(Root + "/a/a1"));
        ASSERT_TRUE(QDir().mkpath(Root + "/b"));
        ASSERT_TRUE(WriteFile(Root + "/a/a1/deep.txt", "deep"));
        ASSERT_TRUE(WriteFile(Root + "/a/inner.txt", "inner"));
        ASSERT_TRUE(WriteFile(Root + "/file1.txt", "one"));
        ASSERT_TRUE(WriteFile(Root + "/.hidden", "h"));
        Form = std::make_unique<TfrmListView>();
        Form->show();
        auto* tree = Form->findChild<QFileSystemModel*>("JamShellLink");
        ASSERT_NE(tree, nullptr);
        QSignalSpy loaded(tree, &QFileSystemModel::directoryLoaded);
        ASSERT_TRUE(Form->SetRoot(Root));
        // The tree's listing of the root ends before a test changes the folder: a listing taken
        // before would drop a folder made since, and the tree's current node with it.
        ASSERT_TRUE(WaitFor([&] { return loaded.contains(QVariantList{Root}); }));
        ASSERT_TRUE(WaitFor([&] { return Form->ListPaths().size() == 3; }));
    }
    void TearDown() override { Form.reset(); }
    // A folder of empty files f0, f1, …: more than one slice of the list.
    static void MakeFiles(const QString& folder, int count) {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WriteFile(folder + QString("/f%1").arg(i), ""));
    }

    struct Buttons {
        bool back, forward, parent;
        bool operator==(const Buttons&) const = default;
    };
    Buttons State() const {
        return {Form->MoveBackButton->isEnabled(), Form->MoveForwardButton->isEnabled(),
                Form->ParentButton->isEnabled()};
    }
    QString Trashed(const QString& name) const {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               "/Trash/files/" + name;
    }
    void SelectInList(const QString& name) {
        ASSERT_TRUE(WaitFor([&] { return Form->ListPaths().contains(Root + "/" + name); }));
        QListView* list = Form->ShellListIcons;
        const QModelIndex item = Form->ListFilter->IndexOf(Root + "/" + name);
        ASSERT_TRUE(item.isValid());
        list->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    }
    // Waits until no copy or move to the trash runs any more (their progress windows are gone).
    bool JobsEnded() const {
        return WaitFor([&] {
            return !Form->findChild<QProgressDialog*>("CopyProgress") &&
                   !Form->findChild<QProgressDialog*>("DeleteProgress");
        });
    }
    // Ticks an entry's check box when the boxes are shown, else checks it in the selection.
    void Check(const QString& path) {
        const QModelIndex item = Form->ListFilter->IndexOf(path);
        ASSERT_TRUE(item.isValid()) << path.toStdString();
        if (Form->ListFilter->CheckBoxes)
            ASSERT_TRUE(Form->ListFilter->setData(item, Qt::Checked, Qt::CheckStateRole));
        else
            Form->Selection->SetChecked(path, true);
    }

    // The text of the name editor open in the icon view, or nothing.
    QString NameEditorText() const {
        for (auto* editor : Form->ShellListIcons->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor->text();
        return {};
    }
    TShellListModel* List() const {
        return qobject_cast<TShellListModel*>(Form->ListFilter->sourceModel());
    }
    // Waits until the list is filled and no listing is left on its way (a stale one included).
    void Settle() {
        ASSERT_TRUE(WaitFor([&] { return !List()->Loading(); }));
        QThreadPool::globalInstance()->waitForDone(10000);
        QCoreApplication::processEvents();
        ASSERT_TRUE(WaitFor([&] { return !List()->Loading(); }));
    }

    TestEnv Env;
    QString Root;
    std::unique_ptr<TfrmListView> Form;
};
} // namespace

TEST_F(FileBrowserTest, BackForwardAndParentFollowTheTree) {
    EXPECT_EQ(Form->CurrentFolder(), Root);
    EXPECT_EQ(State(), (Buttons{false, false, false})); // at start, on the root
    EXPECT_EQ(Form->StatusText(), QDir::toNativeSeparators(Root));
    const struct {
        const char* step;
        std::function<void()> act;
        QString folder;
        Buttons buttons;
    } steps[] = {
        {"into a", [&] { Form->Navigate(Root + "/a"); }, Root + "/a", {true, false, true}},
        {"into a1", [&] { Form->Navigate(Root + "/a/a1"); }, Root + "/a/a1", {true, false, true}},
        {"back", [&] { Form->MoveBackButton->click(); }, Root + "/a", {true, true, true}},
        {"back", [&] { Form->MoveBackButton->click(); }, Root, {false, true, false}},
        {"forward", [&] { Form->MoveForwardButton->click(); }, Root + "/a", {true, true, true}},
        {"parent", [&] { Form->ParentButton->click(); }, Root, {true, false, false}},
        {"parent on the root", [&] { Form->ParentButton->click(); }, Root, {true, false, false}},
        {"back", [&] { Form->MoveBackButton->click(); }, Root + "/a", {true, true, true}},
        {"into b cuts forward",
         [&] { Form->Navigate(Root + "/b"); },
         Root + "/b",
         {true, false, true}},
        {"above the root", [&] { Form->Navigate(Env.Folder()); }, Root + "/b", {true, false, true}},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(Form->CurrentFolder(), s.folder) << s.step;
        EXPECT_EQ(State(), s.buttons) << s.step;
    }
    // The list shows the chosen folder.
    Form->Navigate(Root + "/a");
    EXPECT_TRUE(WaitFor([&] {
        return Form->ListPaths() == QStringList{Root + "/a/a1", Root + "/a/inner.txt"};
    }));
}

TEST_F(FileBrowserTest, ATrashFailureNamesTheWholePathEvenWithALineBreakInIt) {
    const QString path = Root + "/gone\nstill the name";
    filebrowser::TFileJob::Trash({path}, Form.get());
    ASSERT_TRUE(JobsEnded());
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown[0].text.startsWith("Cannot move \"" + path + "\" to the trash: "))
        << Env.Shown[0].text.toStdString();
}

TEST_F(FileBrowserTest, DeleteServesTheFocusedPaneAndMovesToTheTrash) {
    // With the focus in the address box nothing happens, not even a question.
    SelectInList("file1.txt");
    Form->JamShellCombo1->setFocus();
    Form->DeleteButton->click();
    EXPECT_TRUE(Env.Shown.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Root + "/file1.txt"));

    // The list: its selected items, after a yes.
    Form->ShellListIcons->setFocus();
    Env.Answer(platform::mrNo);
    Form->DeleteButton->click();
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].text, "Are you sure you want to move \"file1.txt\" to the trash?");
    EXPECT_TRUE(QFileInfo::exists(Root + "/file1.txt"));
    Env.Answer(platform::mrYes);
    Form->DeleteButton->click();
    ASSERT_TRUE(JobsEnded());
    EXPECT_FALSE(QFileInfo::exists(Root + "/file1.txt"));
    EXPECT_EQ(ReadFile(Trashed("file1.txt")), "one");
    EXPECT_TRUE(WaitFor([&] { return !Form->ListPaths().contains(Root + "/file1.txt"); }));

    // The tree: its selected folder, which it leaves for the parent.
    ASSERT_TRUE(Form->Navigate(Root + "/a"));
    Form->ShellTree->setFocus();
    Env.Answer(platform::mrYes);
    Form->DeleteButton->click();
    ASSERT_TRUE(JobsEnded());
    EXPECT_FALSE(QFileInfo::exists(Root + "/a"));
    EXPECT_EQ(ReadFile(Trashed("a") + "/a1/deep.txt"), "deep");
    EXPECT_EQ(Form->CurrentFolder(), Root);

    // Never the tree's root.
    Env.Shown.clear();
    Form->DeleteButton->click();
    EXPECT_TRUE(QFileInfo(Root).isDir());
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].text, "\"" + QDir::toNativeSeparators(Root) +
                                     "\" is the root of the folder tree and is not deleted.");
}

TEST_F(FileBrowserTest, CopySelectedCancelConflictAndIntoItself) {
    const QString dest = Env.File("dest");
    ASSERT_TRUE(QDir().mkpath(dest));
    ASSERT_TRUE(WriteFile(dest + "/file1.txt", "old"));
    Check(Root + "/file1.txt");
    Check(Root + "/a");

    // Cancel in the folder picker: nothing more.
    Form->MenuItem("CopySelected")->trigger();
    ASSERT_TRUE(JobsEnded());
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].kind, DialogRequest::Folder);
    EXPECT_EQ(Env.Shown[0].title, "Please choose destination");
    EXPECT_FALSE(QFileInfo::exists(dest + "/a"));

    // Cancel at the conflict stops everything after it.
    Env.Shown.clear();
    Env.Answer(platform::mrOk, dest);
    Env.Answer(platform::mrCancel);
    Form->MenuItem("CopySelected")->trigger();
    ASSERT_TRUE(JobsEnded());
    ASSERT_EQ(Env.Shown.size(), 2);
    EXPECT_EQ(Env.Shown[1].text, "The file \"" + QDir::toNativeSeparators(dest + "/file1.txt") +
                                     "\" already exists.\nDo you want to replace it?");
    EXPECT_EQ(ReadFile(dest + "/file1.txt"), "old");
    EXPECT_FALSE(QFileInfo::exists(dest + "/a"));

    // No keeps the file and goes on with the folder; yes replaces it.
    Env.Answer(platform::mrOk, dest);
    Env.Answer(platform::mrNo);
    Form->MenuItem("CopySelected")->trigger();
    ASSERT_TRUE(JobsEnded());
    EXPECT_EQ(ReadFile(dest + "/file1.txt"), "old");
    EXPECT_EQ(ReadFile(dest + "/a/a1/deep.txt"), "deep");
    EXPECT_EQ(ReadFile(dest + "/a/inner.txt"), "inner");
    Env.Answer(platform::mrOk, dest);
    for (int i = 0; i < 3; ++i)
        Env.Answer(platform::mrYes);
    Form->MenuItem("CopySelected")->trigger();
    ASSERT_TRUE(JobsEnded());
    EXPECT_EQ(ReadFile(dest + "/file1.txt"), "one");

    // Into itself: the folder is refused by name, the file still goes.
    Env.Shown.clear();
    Env.Answer(platform::mrOk, Root + "/a/a1");
    Form->MenuItem("CopySelected")->trigger();
    ASSERT_TRUE(JobsEnded());
    ASSERT_EQ(Env.Shown.size(), 2);
    EXPECT_EQ(Env.Shown[1].text, "Cannot copy \"" + QDir::toNativeSeparators(Root + "/a") +
                                     "\": the destination folder is inside it.");
    EXPECT_FALSE(QFileInfo::exists(Root + "/a/a1/a"));
    EXPECT_EQ(ReadFile(Root + "/a/a1/file1.txt"), "one");
}

// A copy cancelled while a file is on its way: the window answers meanwhile, and the file cut
// short is not left at the destination, while the one copied before it stays whole. The file
// on its way is held at its second block until the test lets it go on.
TEST_F(FileBrowserTest, ACopyCancelledMidwayLeavesNoPartialFileAndTheWindowAnswers) {
    const QString dest = Env.File("dest");
    ASSERT_TRUE(QDir().mkpath(dest));
    ASSERT_TRUE(WriteFile(Root + "/stream", QByteArray(3 << 20, 'x')));
    ASSERT_TRUE(WaitFor([&] { return Form->ListPaths().contains(Root + "/stream"); }));
    ASSERT_NO_FATAL_FAILURE(Check(Root + "/file1.txt"));
    ASSERT_NO_FATAL_FAILURE(Check(Root + "/stream"));
    CopyHold hold(2); // file1.txt's one block and the first of stream's

    Env.Answer(platform::mrOk, dest);
    Form->MenuItem("CopySelected")->trigger();
    auto* progress = Form->findChild<QProgressDialog*>("CopyProgress");
    ASSERT_NE(progress, nullptr) << "the copy held the window up to its end";
    ASSERT_TRUE(WaitFor([&] { return hold.Held.load(); }));
    ASSERT_TRUE(WaitFor([&] { return progress->isVisible(); }));
    EXPECT_EQ(progress->labelText(), "Copying \"stream\"...");

    // The window takes a click meanwhile.
    QListView* list = Form->ShellListIcons;
    const QModelIndex file = Form->ListFilter->IndexOf(Root + "/file1.txt");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
    EXPECT_EQ(Form->StatusText(), "1 item(s) selected.");

    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    hold.Release();
    ASSERT_TRUE(JobsEnded());
    EXPECT_TRUE(WaitFor([&] { return Entries(dest) == QStringList{"file1.txt"}; }))
        << Entries(dest).join(", ").toStdString();
    EXPECT_EQ(ReadFile(dest + "/file1.txt"), "one");
}

// The progress bar of a copy of several files counts the whole job's bytes: it never goes back,
// it is past two thirds of the job inside the last of three files of a size, and it ends full.
TEST_F(FileBrowserTest, TheCopyProgressCountsTheWholeJob) {
    const QString dest = Env.File("dest");
    ASSERT_TRUE(QDir().mkpath(dest));
    ASSERT_TRUE(QDir().mkpath(Root + "/big"));
    const QByteArray bytes(2 << 20, 'x'); // two blocks each
    for (const char* name : {"f1", "f2", "f3"})
        ASSERT_TRUE(WriteFile(Root + "/big/" + name, bytes));
    ASSERT_TRUE(ActivateInProcess(Form.get()));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Enabled1"));
    ASSERT_NO_FATAL_FAILURE(TickInList(Form.get(), Root + "/big"));

    // Each block waits until the bar has shown the one before (or a little while), so that the
    // bar is seen inside every file.
    std::atomic<int> changes{0};
    filebrowser::TFileJob::BeforeCopyBlock = [&](int) {
        const int at = changes;
        const QDeadlineTimer limit(300);
        while (changes == at && !limit.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const auto unhook = qScopeGuard([&] {
        JobsEnded();
        filebrowser::TFileJob::BeforeCopyBlock = nullptr;
    });
    Env.Answer(platform::mrOk, dest);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "CopySelected"));
    auto* progress = Form->findChild<QProgressDialog*>("CopyProgress");
    ASSERT_NE(progress, nullptr);
    auto* bar = progress->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    const int full = bar->maximum();
    QList<int> values;
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int v) {
        values.append(v);
        ++changes;
    });
    ASSERT_TRUE(JobsEnded());

    EXPECT_TRUE(std::is_sorted(values.cbegin(), values.cend())) << ToString(values);
    // Below full: shown before the last file ended.
    EXPECT_TRUE(std::any_of(values.cbegin(), values.cend(), [&](int v) {
        return v > full * 2 / 3 && v < full;
    })) << ToString(values);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last(), full) << ToString(values);
    for (const char* name : {"f1", "f2", "f3"})
        EXPECT_EQ(ReadFile(dest + "/big/" + name), bytes) << name;
}

// A copied file never has a wider mode than its source, not even while its bytes are written:
// it has the source's mode from before its first byte, whatever the umask (one that takes every
// right from the group and the others is no excuse for a narrower mode either).
TEST_F(FileBrowserTest, ACopiedFileHasItsSourcesModeFromItsFirstByte) {
    const mode_t mask = ::umask(077);
    const auto restoreMask = qScopeGuard([&] { ::umask(mask); });
    const QString dest = Env.File("dest");
    ASSERT_TRUE(QDir().mkpath(dest));
    ASSERT_TRUE(QDir().mkpath(Root + "/modes"));
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {
        {"a-private", 0600}, {"b-group", 0640}, {"c-program", 0755}, {"d-read-only", 0444}};
    for (const auto& c : cases) {
        const QString path = Root + "/modes/" + c.name;
        ASSERT_TRUE(WriteFile(path, c.name));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
    }
    ASSERT_TRUE(ActivateInProcess(Form.get()));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Enabled1"));
    ASSERT_NO_FATAL_FAILURE(TickInList(Form.get(), Root + "/modes"));

    std::mutex lock;
    QList<mode_t> whileWritten;
    filebrowser::TFileJob::BeforeCopyBlock = [&](int fd) {
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        const std::lock_guard<std::mutex> hold(lock);
        whileWritten.append(st.st_mode & 07777);
    };
    const auto unhook = qScopeGuard([&] {
        JobsEnded();
        filebrowser::TFileJob::BeforeCopyBlock = nullptr;
    });
    Env.Answer(platform::mrOk, dest);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "CopySelected"));
    ASSERT_TRUE(JobsEnded());

    const std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(whileWritten.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(whileWritten[qsizetype(i)], c.mode) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dest + "/modes/" + c.name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(ReadFile(dest + "/modes/" + c.name), c.name);
    }
}

TEST_F(FileBrowserTest, AFailedCopyNamesTheFileAndTheReason) {
    // A folder of the file's name stands where the copy should go: no one can write it.
    const QString dest = Env.File("dest");
    ASSERT_TRUE(QDir().mkpath(dest + "/file1.txt/keep"));
    Check(Root + "/file1.txt");
    Check(Root + "/b");
    Env.Answer(platform::mrOk, dest);
    Env.Answer(platform::mrYes); // replace it
    Form->MenuItem("CopySelected")->trigger();
    ASSERT_TRUE(JobsEnded());
    ASSERT_EQ(Env.Shown.size(), 3);
    const QString failure = Env.Shown[2].text;
    const QString head = "Cannot copy \"" + QDir::toNativeSeparators(Root + "/file1.txt") + "\": ";
    EXPECT_TRUE(failure.startsWith(head)) << failure.toStdString();
    EXPECT_GT(failure.size(), head.size() + 2) << "no reason given";
    EXPECT_TRUE(QFileInfo(dest + "/file1.txt/keep").isDir());
    EXPECT_TRUE(QFileInfo(dest + "/b").isDir()); // the rest goes on
}

// A file whose name is as long as the file system takes is copied over one of that name and
// new, also where the file system has no unnamed temporaries: its temporary's name is cut
// short to fit.
TEST_F(FileBrowserTest, AFileWithTheLongestNameIsCopiedOverAFileAndNew) {
    const QString name = QString(255, u'n');
    ASSERT_TRUE(WriteFile(Root + "/b/" + name, "new bytes"));
    ASSERT_TRUE(ActivateInProcess(Form.get()));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Enabled1"));
    ASSERT_NO_FATAL_FAILURE(TickInList(Form.get(), Root + "/b"));
    for (const bool exists : {false, true})
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(exists ? "over a file" : "new") +
                         (named ? ", named temporary" : ", unnamed temporary"));
            const QString dest = Env.File(QString("dest%1%2").arg(exists).arg(named));
            ASSERT_TRUE(QDir().mkpath(dest + "/b"));
            if (exists) {
                ASSERT_TRUE(WriteFile(dest + "/b/" + name, "old"));
            }
            SystemCallLog::Start([named](const QString& call) {
                return named && call == "create unnamed" ? EOPNOTSUPP : 0;
            });
            const auto stop = qScopeGuard([] { SystemCallLog::Stop(); });
            Env.Shown.clear();
            Env.Answer(platform::mrOk, dest);
            if (exists)
                Env.Answer(platform::mrYes); // replace it
            ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "CopySelected"));
            ASSERT_TRUE(JobsEnded());
            EXPECT_EQ(Env.ShownTexts().filter("Cannot copy"), QStringList());
            EXPECT_EQ(ReadFile(dest + "/b/" + name), "new bytes");
            EXPECT_EQ(Entries(dest + "/b"), QStringList{name});
        }
}

// Into a drop box (a folder that may be written but not read) a copy is made, over a file and
// new: its file is in place with its bytes, and its folder, which cannot be opened for its sync,
// counts as one that cannot be synced. Where the test runs as the superuser, whom the folder's
// mode does not stop, the copy's thread takes the file rights of the user "nobody" once it
// writes (the files are everyone's to write, so that it may still link them into place).
TEST_F(FileBrowserTest, ACopyIntoADropBoxIsMade) {
    const auto everyones = [](const QString& path) {
        return ::chmod(QFile::encodeName(path).constData(), 0666) == 0;
    };
    ASSERT_TRUE(QFile::setPermissions(Env.Folder(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ExeOther));
    ASSERT_TRUE(WriteFile(Root + "/two.txt", "two"));
    ASSERT_TRUE(everyones(Root + "/file1.txt") && everyones(Root + "/two.txt"));
    const QString box = Env.File("box");
    ASSERT_TRUE(QDir().mkpath(box));
    ASSERT_TRUE(WriteFile(box + "/file1.txt", "old") && everyones(box + "/file1.txt"));
    ASSERT_TRUE(ActivateInProcess(Form.get()));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Enabled1"));
    ASSERT_NO_FATAL_FAILURE(TickInList(Form.get(), Root + "/file1.txt"));
    ASSERT_NO_FATAL_FAILURE(TickInList(Form.get(), Root + "/two.txt"));
    ASSERT_EQ(::chmod(QFile::encodeName(box).constData(), 0333), 0);
    const auto readable = qScopeGuard([&] { ::chmod(QFile::encodeName(box).constData(), 0700); });
    filebrowser::TFileJob::BeforeCopyBlock = [](int) {
        ::syscall(SYS_setfsgid, 65534); // this thread's only
        ::syscall(SYS_setfsuid, 65534);
    };
    SystemCallLog::Start();
    const auto unhook = qScopeGuard([&] {
        JobsEnded();
        filebrowser::TFileJob::BeforeCopyBlock = nullptr;
        SystemCallLog::Stop();
    });
    Env.Answer(platform::mrOk, box);
    Env.Answer(platform::mrYes); // replace it
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "CopySelected"));
    ASSERT_TRUE(JobsEnded());

    EXPECT_EQ(Env.ShownTexts().filter("Cannot copy"), QStringList());
    const QStringList calls = SystemCallLog::Calls();
    EXPECT_EQ(calls.filter("open folder: " + QString::fromLocal8Bit(strerror(EACCES))).size(), 2)
        << calls.join(", ").toStdString();
    ::chmod(QFile::encodeName(box).constData(), 0700);
    EXPECT_EQ(ReadFile(box + "/file1.txt"), "one");
    EXPECT_EQ(ReadFile(box + "/two.txt"), "two");
    EXPECT_EQ(Entries(box), QStringList({"file1.txt", "two.txt"}));
}

TEST_F(FileBrowserTest, SelectionCountsAreWrittenOnlyWithCheckBoxesShown) {
    // Check boxes off: a finished counting leaves the status text alone.
    Check(Root + "/b");
    ASSERT_TRUE(WaitFor([&] { return Form->Selection->Calculated(); }));
    EXPECT_EQ(Form->StatusText(), QDir::toNativeSeparators(Root));
    Form->Selection->Clear();

    Form->MenuItem("Enabled1")->trigger();
    EXPECT_TRUE(Form->MenuItem("Enabled1")->isChecked());
    const QModelIndex file = Form->ListFilter->IndexOf(Root + "/file1.txt");
    EXPECT_EQ(Form->ListFilter->data(file, Qt::CheckStateRole), Qt::Unchecked);
    Check(Root + "/a");
    Check(Root + "/file1.txt");
    EXPECT_EQ(Form->ListFilter->data(file, Qt::CheckStateRole), Qt::Checked);
    EXPECT_TRUE(WaitFor([&] {
        return Form->StatusText() == "3 file(s) selected, 2 folder(s) selected.";
    })) << Form->StatusText().toStdString();

    Form->MenuItem("Showselected1")->trigger();
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].text,
              QDir::toNativeSeparators(Root + "/a") + "\n" +
                  QDir::toNativeSeparators(Root + "/file1.txt") + "\n\n\n" +
                  QLocale().formattedDataSize(12, 2, QLocale::DataSizeTraditionalFormat) +
                  "\n\n3 File(s)");
    Form->MenuItem("ClearSelected1")->trigger();
    EXPECT_TRUE(Form->Selection->Paths().isEmpty());
    EXPECT_TRUE(
        WaitFor([&] { return Form->StatusText() == "0 file(s) selected, 0 folder(s) selected."; }));
}

// Show Selected while the ticked folder is still being counted: the report names the paths but
// gives neither a size nor a number of files; once the counting has ended it gives both.
TEST_F(FileBrowserTest, ShowSelectedNeverGivesAnUnfinishedCountAsANumber) {
    ASSERT_TRUE(ActivateInProcess(Form.get()));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Enabled1"));
    ASSERT_TRUE(Form->MenuItem("Enabled1")->isChecked());
    CountingHold hold;
    ASSERT_NO_FATAL_FAILURE(TickInList(Form.get(), Root + "/a"));
    ASSERT_TRUE(WaitFor([&] { return hold.Held.load(); }));

    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Showselected1"));
    ASSERT_TRUE(WaitFor([&] { return Env.Shown.size() == 1; }));
    const QString paths = QDir::toNativeSeparators(Root + "/a") + "\n\n\n";
    EXPECT_EQ(Env.Shown[0].text, paths + "\n\n" + kStillCounting);

    hold.Release();
    ASSERT_TRUE(WaitFor([&] {
        return Form->StatusText() == "2 file(s) selected, 2 folder(s) selected.";
    })) << Form->StatusText().toStdString();
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Showselected1"));
    ASSERT_TRUE(WaitFor([&] { return Env.Shown.size() == 2; }));
    EXPECT_EQ(Env.Shown[1].text,
              paths + QLocale().formattedDataSize(9, 2, QLocale::DataSizeTraditionalFormat) +
                  "\n\n2 File(s)");
}

// The icon and list views select with the mouse as the details view does: a click, then
// Ctrl+clicks; the count goes to the status line and Delete and Properties serve the selection.
TEST_F(FileBrowserTest, MouseSelectionInTheIconAndListViews) {
    ASSERT_TRUE(ActivateInProcess(Form.get()));
    auto* list = Form->findChild<QListView*>("ShellListIcons");
    ASSERT_NE(list, nullptr);
    const struct {
        const char* view;
        const char* button;
    } views[] = {{"icons", "LargeIconsButton"}, {"list", "ListButton"}};
    for (const auto& v : views) {
        QTest::mouseClick(Form->findChild<QToolButton*>(v.button), Qt::LeftButton);
        ASSERT_EQ(Form->ShellList->currentWidget(), list) << v.view;
        const auto click = [&](const char* name, Qt::KeyboardModifiers keys) {
            const QModelIndex item = Form->ListFilter->IndexOf(Root + "/" + name);
            ASSERT_TRUE(item.isValid()) << name;
            list->scrollTo(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, keys,
                              list->visualRect(item).center());
        };
        click("file1.txt", Qt::NoModifier);
        EXPECT_EQ(Form->StatusText(), "1 item(s) selected.") << v.view;
        EXPECT_EQ(Form->ListSelectedPaths(), QStringList{Root + "/file1.txt"}) << v.view;
        click("a", Qt::ControlModifier);
        click("b", Qt::ControlModifier);
        EXPECT_EQ(Form->StatusText(), "3 item(s) selected.") << v.view;
        ASSERT_EQ(Form->focusWidget(), list) << v.view;

        Env.Shown.clear();
        QTest::mouseClick(Form->PropertiesButton, Qt::LeftButton);
        ASSERT_EQ(Env.Shown.size(), 1) << v.view;
        EXPECT_EQ(Env.Shown[0].title, "Properties");
        EXPECT_TRUE(Env.Shown[0].text.startsWith("1 file(s), 2 folder(s)\n"))
            << Env.Shown[0].text.toStdString();
        Env.Answer(platform::mrNo);
        QTest::mouseClick(Form->DeleteButton, Qt::LeftButton);
        ASSERT_EQ(Env.Shown.size(), 2) << v.view;
        EXPECT_EQ(Env.Shown[1].text, "Are you sure you want to move these 3 items to the trash?");
        click("b", Qt::NoModifier); // a plain click leaves one
        EXPECT_EQ(Form->StatusText(), "1 item(s) selected.") << v.view;
    }
    EXPECT_TRUE(QFileInfo::exists(Root + "/file1.txt"));
}

// The tree's "Explorer Context Menu" switch: on, a right click on a folder gives the list's
// commands for that folder (then the tree's own); off, the tree's own menu alone.
TEST_F(FileBrowserTest, TheTreeContextMenuFollowsItsSwitch) {
    auto* tree = Form->findChild<QTreeView*>("ShellTree");
    ASSERT_NE(tree, nullptr);
    const QModelIndex b = Form->TreeFilter->IndexOf(Root + "/b");
    ASSERT_TRUE(b.isValid());
    const auto rightClickOnB = [&]() -> QMenu* {
        tree->scrollTo(b);
        const QPoint at = tree->visualRect(b).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &click);
        WaitFor([] { return QApplication::activePopupWidget() != nullptr; });
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const auto texts = [](const QMenu* menu) {
        QStringList t;
        for (const QAction* a : menu->actions())
            t << a->text();
        return t;
    };
    QAction* shellMenu = Form->MenuItem("ContextMenuItem");
    ASSERT_TRUE(shellMenu->isChecked());
    QMenu* menu = rightClickOnB();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu),
              (QStringList{"Delete", "Properties", "", "Full &Expand", "Full &Collapse"}));
    // Its Properties serve the folder clicked, not the one selected (the root).
    QAction* properties = menu->actions().value(1);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(properties).center());
    ASSERT_TRUE(WaitFor([&] { return Env.Shown.size() == 1; }));
    EXPECT_EQ(Env.Shown[0].title, "Properties");
    EXPECT_TRUE(Env.Shown[0].text.startsWith("Name: b\n")) << Env.Shown[0].text.toStdString();
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));

    shellMenu->trigger();
    EXPECT_FALSE(shellMenu->isChecked());
    menu = rightClickOnB();
    ASSERT_EQ(menu, Form->TreeViewPopup);
    EXPECT_EQ(texts(menu), (QStringList{"Full &Expand", "Full &Collapse"}));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
}

TEST_F(FileBrowserTest, ListStatusHiddenFilesAndFilesInTheTree) {
    SelectInList("file1.txt");
    EXPECT_EQ(Form->StatusText(), "1 item(s) selected.");
    EXPECT_FALSE(Form->ListPaths().contains(Root + "/.hidden"));
    Form->MenuItem("ShowHiddenObjectsMenuItem")->trigger();
    EXPECT_TRUE(Form->MenuItem("ShowHiddenObjectsMenuItem")->isChecked());
    EXPECT_TRUE(Form->ListPaths().contains(Root + "/.hidden"));

    const QModelIndex root = Form->TreeFilter->IndexOf(Root);
    auto treeNames = [&] {
        QStringList names;
        for (int r = 0; r < Form->TreeFilter->rowCount(root); ++r)
            names.append(Form->TreeFilter->index(r, 0, root).data().toString());
        names.sort();
        return names;
    };
    EXPECT_EQ(treeNames(), (QStringList{"a", "b"}));
    Form->MenuItem("ShowFilesMenuItem")->trigger();
    EXPECT_EQ(treeNames(), (QStringList{"a", "b", "file1.txt"}));
}

TEST_F(FileBrowserTest, ThumbnailAndIconSizeSwitches) {
    QAction* thumbs = Form->MenuItem("Thumbnail1");
    Form->ThumbnailsButton->click();
    EXPECT_TRUE(Form->ListFilter->Thumbnails);
    EXPECT_FALSE(thumbs->isChecked());
    thumbs->trigger(); // follows the list's own setting, not the mark
    EXPECT_FALSE(Form->ListFilter->Thumbnails);
    EXPECT_FALSE(thumbs->isChecked());

    // A picture's thumbnail is read at the list's icon size, and again when that changes.
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString picturePath = Root + "/picture.png";
    ASSERT_TRUE(picture.save(picturePath));
    Form->ThumbnailsButton->click();
    ASSERT_TRUE(Form->ListFilter->Thumbnails);
    const auto thumbnailWidth = [&] {
        const QModelIndex at = Form->ListFilter->IndexOf(picturePath);
        const QIcon icon = Form->ListFilter->data(at, Qt::DecorationRole).value<QIcon>();
        return icon.availableSizes().isEmpty() ? 0 : icon.availableSizes().first().width();
    };
    EXPECT_TRUE(WaitFor([&] { return thumbnailWidth() == 96; })) << thumbnailWidth();

    QAction* jumbo = Form->MenuItem("ShowJumboIcons1");
    QAction* large = Form->MenuItem("ShowExtraLargeIcons1");
    jumbo->trigger();
    EXPECT_TRUE(jumbo->isChecked());
    EXPECT_EQ(Form->ListIconSize(), 256);
    EXPECT_TRUE(WaitFor([&] { return thumbnailWidth() == 256; })) << thumbnailWidth();
    large->trigger();
    EXPECT_TRUE(large->isChecked());
    EXPECT_FALSE(jumbo->isChecked());
    EXPECT_EQ(Form->ListIconSize(), 48);

    Form->ReportButton->click();
    EXPECT_EQ(Form->ShellList->currentWidget(), Form->ShellListDetails);
    Form->ListButton->click();
    EXPECT_EQ(Form->ShellList->currentWidget(), Form->ShellListIcons);
}

class FileBrowserTabTest : public ShellTest {
protected:
    // Opens My PC in a new tab rooted at a folder, turns its check boxes on and ticks one entry
    // through its menu and its list; none on a failure.
    TfrmListView* OpenMyPCAndTick(const QString& root, const QString& entry) {
        Window->MenuItem("MyPC1")->trigger();
        auto* form = HostedWindow<TfrmListView>(Tabs()->ActivePage());
        if (!form || !form->SetRoot(root)) {
            ADD_FAILURE() << "no My PC rooted at " << root.toStdString();
            return nullptr;
        }
        ChooseFromMenu(form, "&Checkboxes", "Enabled1");
        if (!HasFatalFailure())
            TickInList(form, entry);
        return HasFatalFailure() ? nullptr : form;
    }
};

TEST_F(FileBrowserTabTest, MyPCOpensATabAndExitClosesIt) {
    OpenWindow();
    const int before = Tabs()->PageCount();
    Window->MenuItem("MyPC1")->trigger();
    ASSERT_EQ(Tabs()->PageCount(), before + 1);
    TAdvTabSheet* tab = Tabs()->ActivePage();
    EXPECT_EQ(tab->Tag, TagFileBrowser);
    EXPECT_EQ(tab->Caption(), "My PC");
    auto* form = HostedWindow<TfrmListView>(tab);
    ASSERT_NE(form, nullptr);
    QPointer<TfrmListView> alive(form);
    form->MenuItem("Exit1")->trigger();
    EXPECT_TRUE(WaitFor([&] { return Tabs()->PageCount() == before && !alive; }));
}

// Show Selected chosen from the menu while the ticked folder is still being counted, and the
// tab closed by its close button at once, before the counting ends: the window goes, the end of
// the counting touches nothing of it, and the program goes on.
TEST_F(FileBrowserTabTest, ClosingTheTabWhileShowSelectedCountsTheSelection) {
    const QString folder = Env.File("tree");
    ASSERT_TRUE(QDir().mkpath(folder + "/big/sub"));
    ASSERT_TRUE(WriteFile(folder + "/big/sub/f", "x"));
    CountingHold hold;
    OpenWindow();
    ASSERT_TRUE(ActivateInProcess(Window.get()));
    const int before = Tabs()->PageCount();
    auto* form = OpenMyPCAndTick(folder, folder + "/big");
    ASSERT_NE(form, nullptr);
    QPointer<TfrmListView> alive(form);
    ASSERT_TRUE(WaitFor([&] { return hold.Held.load(); }));

    QToolButton* close = TabCloseButton(Tabs());
    ASSERT_NE(close, nullptr);
    // The close button is clicked as soon as events are taken after the command, inside any
    // wait the command may start.
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(form, "&Checkboxes", "Showselected1"));
    ASSERT_TRUE(WaitFor([&] { return !alive && Tabs()->PageCount() == before; }));
    EXPECT_EQ(Env.ShownTexts(), QStringList{QDir::toNativeSeparators(folder + "/big") +
                                            "\n\n\n\n\n" + kStillCounting});

    // The counting ends after its window has gone.
    hold.Release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    form = OpenMyPCAndTick(folder, folder + "/big");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Tabs()->PageCount(), before + 1);
    ASSERT_TRUE(WaitFor([&] {
        return form->StatusText() == "1 file(s) selected, 2 folder(s) selected.";
    })) << form->StatusText().toStdString();
}

// A folder holding a named pipe that no one writes to is copied: the pipe is not read (it would
// never end) but named to the user, the files beside it are copied, and the tab then closes at
// once by its close button. A copy that read the pipe would stand in it, and the closing with
// it: long after such a test has failed, a rescue writer ends the stand so that the run ends.
TEST_F(FileBrowserTabTest, APipeWithNoWriterIsNotCopiedAndTheTabClosesAtOnce) {
    const QString folder = Env.File("tree");
    const QString dest = Env.File("dest");
    ASSERT_TRUE(QDir().mkpath(folder + "/data"));
    ASSERT_TRUE(QDir().mkpath(dest));
    ASSERT_TRUE(WriteFile(folder + "/data/one.txt", "one"));
    ASSERT_TRUE(WriteFile(folder + "/data/two.txt", "two"));
    const QByteArray pipe = QFile::encodeName(folder + "/data/stream");
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread rescuer([&] {
        const QDeadlineTimer limit(45000);
        while (!done) {
            // Opens only while someone reads the pipe; closing it gives that reader its end.
            const int fd =
                limit.hasExpired() ? ::open(pipe.constData(), O_WRONLY | O_NONBLOCK) : -1;
            if (fd >= 0) {
                rescued = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto stop = qScopeGuard([&] {
        done = true;
        rescuer.join();
    });

    OpenWindow();
    ASSERT_TRUE(ActivateInProcess(Window.get()));
    const int before = Tabs()->PageCount();
    auto* form = OpenMyPCAndTick(folder, folder + "/data");
    ASSERT_NE(form, nullptr);
    QPointer<TfrmListView> alive(form);
    Env.Answer(platform::mrOk, dest);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(form, "&Checkboxes", "CopySelected"));
    const QString told = "Cannot copy \"" + QDir::toNativeSeparators(folder + "/data/stream") +
                         "\": it is a named pipe, not a regular file.";
    EXPECT_TRUE(WaitFor(
        [&] {
            return Env.ShownTexts().contains(told) &&
                   !form->findChild<QProgressDialog*>("CopyProgress");
        },
        30000))
        << Env.ShownTexts().join(" | ").toStdString();

    QToolButton* close = TabCloseButton(Tabs());
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(alive);
    EXPECT_EQ(Tabs()->PageCount(), before);
    EXPECT_FALSE(rescued) << "the copy stood in the pipe, and the closing waited for it";
    EXPECT_EQ(Entries(dest + "/data"), (QStringList{"one.txt", "two.txt"}));
    EXPECT_EQ(ReadFile(dest + "/data/one.txt"), "one");
    EXPECT_EQ(ReadFile(dest + "/data/two.txt"), "two");
}

// A copy standing in a read that no cancel reaches (a stalled network mount; here held at its
// next block) holds up neither Cancel, nor the closing of its tab by the close button, nor the
// program's end; nothing of its file is left in the destination, already while the read still
// stands (the program may end before it comes back), also where the file system gives the
// temporary a name, and after the read has come back.
TEST_F(FileBrowserTabTest, ACopyStuckInAReadHoldsUpNeitherCancelNorClosingNorQuitting) {
    OpenWindow();
    ASSERT_TRUE(ActivateInProcess(Window.get()));
    const int before = Tabs()->PageCount();
    enum How { Cancel, CloseTab, Quit };
    const struct {
        const char* how;
        How way;
        bool named; // a file system without unnamed files
    } cases[] = {{"cancel", Cancel, false},       {"close", CloseTab, false},
                 {"quit", Quit, false},           {"cancel-named", Cancel, true},
                 {"close-named", CloseTab, true}, {"quit-named", Quit, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (!Window) {
            OpenWindow();
            ASSERT_TRUE(ActivateInProcess(Window.get()));
        }
        SystemCallLog::Start([named = c.named](const QString& call) {
            return named && call == "create unnamed" ? EOPNOTSUPP : 0;
        });
        const auto unhook = qScopeGuard([] { SystemCallLog::Stop(); });
        const QString folder = Env.File(QString("tree-") + c.how);
        const QString dest = Env.File(QString("dest-") + c.how);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(dest));
        ASSERT_TRUE(WriteFile(folder + "/big.bin", QByteArray(2 << 20, 'x')));
        CopyHold hold;
        auto* form = OpenMyPCAndTick(folder, folder + "/big.bin");
        ASSERT_NE(form, nullptr);
        QPointer<TfrmListView> alive(form);
        Env.Answer(platform::mrOk, dest);
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(form, "&Checkboxes", "CopySelected"));
        ASSERT_TRUE(WaitFor([&] { return hold.Held.load(); }));

        if (c.way == Quit) {
            CloseWindow(); // as the program's end does: the main window goes with its tabs
            EXPECT_FALSE(alive);
        } else if (c.way == CloseTab) {
            QToolButton* close = TabCloseButton(Tabs());
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
            EXPECT_FALSE(alive);
        } else {
            auto* progress = form->findChild<QProgressDialog*>("CopyProgress");
            ASSERT_NE(progress, nullptr);
            ASSERT_TRUE(WaitFor([&] { return progress->isVisible(); }));
            auto* cancel = progress->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
            EXPECT_TRUE(WaitFor([&] { return !form->findChild<QProgressDialog*>("CopyProgress"); }))
                << "the job waited for its worker";
        }
        EXPECT_FALSE(hold.TimedOut) << "the worker was waited for until the hold gave up";
        EXPECT_EQ(Entries(dest), QStringList()) << "left while the worker stands in its read";

        hold.Release();
        EXPECT_TRUE(WaitFor([&] { return Entries(dest).isEmpty(); }))
            << Entries(dest).join(", ").toStdString();
        if (alive)
            QTest::mouseClick(TabCloseButton(Tabs()), Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return !alive && (!Window || Tabs()->PageCount() == before); }));
    }
}

// The file browser's tab leaves the main window's width alone, and the window can still be
// made narrower afterwards (the address box follows its bar, never the other way round).
TEST_F(FileBrowserTabTest, TheBrowserTabKeepsTheWindowResizable) {
    OpenWindow();
    Window->resize(1000, 700);
    QTest::qWait(50);
    Window->MenuItem("MyPC1")->trigger();
    auto* form = HostedWindow<TfrmListView>(Tabs()->ActivePage());
    ASSERT_NE(form, nullptr);
    QTest::qWait(200);
    EXPECT_EQ(Window->width(), 1000);
    Window->resize(800, 700);
    QTest::qWait(200);
    EXPECT_EQ(Window->width(), 800);
    EXPECT_LE(form->JamShellCombo1->geometry().right(), form->ToolBar2->width());
    EXPECT_GT(form->JamShellCombo1->width(), form->ToolBar2->width() / 2);
}

TEST_F(FileBrowserTest, AFolderLeftBeforeItIsFilledLeavesNoRowsBehind) {
    const QString many = Root + "/many";
    const int count = 2 * TShellListModel::kSlice + 1;
    ASSERT_NO_FATAL_FAILURE(MakeFiles(many, count));
    for (const bool midway : {false, true}) {
        const char* when = midway ? "while its rows still come" : "before its listing comes";
        bool left = false;
        const auto leave = [&] {
            if (!left) {
                left = true;
                Form->Navigate(Root + "/a");
            }
        };
        const QMetaObject::Connection c =
            midway ? QObject::connect(List(), &QAbstractItemModel::rowsInserted, leave)
                   : QMetaObject::Connection();
        ASSERT_TRUE(Form->Navigate(many));
        if (!midway)
            leave();
        ASSERT_TRUE(WaitFor([&] { return left; })) << when;
        QObject::disconnect(c);
        Settle();
        EXPECT_EQ(Form->CurrentFolder(), Root + "/a") << when;
        EXPECT_EQ(Form->ListPaths(), (QStringList{Root + "/a/a1", Root + "/a/inner.txt"})) << when;
        ASSERT_TRUE(Form->Navigate(Root));
    }
    // Read whole, it has every row.
    ASSERT_TRUE(Form->Navigate(many));
    Settle();
    EXPECT_EQ(Form->ListPaths().size(), count);
}

TEST_F(FileBrowserTest, SortingWhileRowsStillComeOrdersEveryRow) {
    const QString many = Root + "/many";
    const int count = 2 * TShellListModel::kSlice + 1;
    ASSERT_NO_FATAL_FAILURE(MakeFiles(many, count));
    Form->ReportButton->click();
    bool sorted = false;
    const QMetaObject::Connection c =
        QObject::connect(List(), &QAbstractItemModel::rowsInserted, [&] {
            if (!sorted) {
                sorted = true;
                Form->ShellListDetails->sortByColumn(0, Qt::DescendingOrder);
            }
        });
    ASSERT_TRUE(Form->Navigate(many));
    ASSERT_TRUE(WaitFor([&] { return sorted; }));
    QObject::disconnect(c);
    Settle();
    QStringList descending = Form->ListPaths();
    ASSERT_EQ(descending.size(), count);
    Form->ShellListDetails->sortByColumn(0, Qt::AscendingOrder);
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(Form->ListPaths(), descending);
}

TEST_F(FileBrowserTest, ANewFolderIsListedOnceAndKeepsItsNameEditor) {
    const QString many = Root + "/many";
    const int count = 2 * TShellListModel::kSlice + 1;
    ASSERT_NO_FATAL_FAILURE(MakeFiles(many, count));
    for (const bool midway : {false, true}) {
        const char* when =
            midway ? "made while the rows still come" : "made in a folder read whole";
        QDir(many + "/New Folder").removeRecursively();
        ASSERT_TRUE(Form->Navigate(Root));
        bool made = false;
        const auto make = [&] {
            if (!made) {
                made = true;
                Form->NewFolderButton->click();
            }
        };
        const QMetaObject::Connection c =
            midway ? QObject::connect(List(), &QAbstractItemModel::rowsInserted, Form.get(), make,
                                      Qt::QueuedConnection)
                   : QMetaObject::Connection();
        ASSERT_TRUE(Form->Navigate(many));
        if (!midway) {
            Settle();
            make();
        }
        ASSERT_TRUE(WaitFor([&] { return made; })) << when;
        QObject::disconnect(c);
        EXPECT_TRUE(QFileInfo(many + "/New Folder").isDir()) << when;
        EXPECT_EQ(NameEditorText(), "New Folder") << when;
        // Once the rest has come and the folder has been read again.
        Settle();
        QThreadPool::globalInstance()->waitForDone(10000);
        Settle();
        const QStringList paths = Form->ListPaths();
        EXPECT_EQ(paths.count(many + "/New Folder"), 1) << when;
        EXPECT_EQ(paths.size(), count + 1) << when;
        EXPECT_EQ(paths.first(), many + "/New Folder") << when; // folders first
        EXPECT_EQ(Form->ListFilter->FilePath(Form->ShellListIcons->currentIndex()),
                  many + "/New Folder")
            << when;
        EXPECT_EQ(NameEditorText(), "New Folder") << when;
    }
}

TEST_F(FileBrowserTest, DetailsColumnsSortTheListInBothViews) {
    // Names (folders first, case aside), sizes and dates each give another order; the folder has
    // no size and the newest date.
    const QString dir = Root + "/sort";
    ASSERT_TRUE(QDir().mkpath(dir + "/sub"));
    const struct {
        const char* name;
        int size;
        int year;
    } files[] = {
        {"b.txt", 30, 2004}, {"A.dat", 5, 2002}, {"c1.txt", 1, 2003}, {"c2.txt", 100, 2001}};
    for (const auto& f : files) {
        QFile file(dir + "/" + f.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(f.size, 'x'));
        ASSERT_TRUE(file.flush()); // else the close would date it now
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(f.year, 1, 1), QTime(12, 0)),
                                     QFileDevice::FileModificationTime));
    }
    Form->MenuItem("ShowParentFolderIcon1")->trigger(); // the way up stays on top
    Form->ReportButton->click();
    ASSERT_TRUE(Form->Navigate(dir));
    Settle();
    const auto paths = [&](const QStringList& names) {
        QStringList p{dir + "/.."};
        for (const QString& n : names)
            p.append(dir + "/" + n);
        return p;
    };
    const struct {
        int column;
        Qt::SortOrder order;
        QStringList names;
    } cases[] = {
        {0, Qt::AscendingOrder, {"sub", "A.dat", "b.txt", "c1.txt", "c2.txt"}},
        {0, Qt::DescendingOrder, {"c2.txt", "c1.txt", "b.txt", "A.dat", "sub"}},
        {1, Qt::AscendingOrder, {"sub", "c1.txt", "A.dat", "b.txt", "c2.txt"}},
        {1, Qt::DescendingOrder, {"c2.txt", "b.txt", "A.dat", "c1.txt", "sub"}},
        {3, Qt::AscendingOrder, {"c2.txt", "A.dat", "c1.txt", "b.txt", "sub"}},
        {3, Qt::DescendingOrder, {"sub", "b.txt", "c1.txt", "A.dat", "c2.txt"}},
    };
    for (const auto& c : cases) {
        Form->ShellListDetails->sortByColumn(c.column, c.order);
        EXPECT_EQ(Form->ListPaths(), paths(c.names)) << c.column << " " << int(c.order);
    }
    // A folder read again comes in the order chosen.
    Form->ShellListDetails->sortByColumn(1, Qt::DescendingOrder);
    ASSERT_TRUE(Form->Navigate(Root));
    ASSERT_TRUE(Form->Navigate(dir));
    Settle();
    EXPECT_EQ(Form->ListPaths(), paths({"c2.txt", "b.txt", "A.dat", "c1.txt", "sub"}));
}

TEST_F(FileBrowserTest, RenamingInTheListKeepsTheEntryInItsFolder) {
    const struct {
        const char* name;
        bool renamed;
    } cases[] = {
        {"../out.txt", false}, {"..", false}, {"", false}, {"a", false}, {"two.txt", true},
    };
    for (const auto& c : cases) {
        Env.Shown.clear();
        const QString old = QFileInfo::exists(Root + "/file1.txt") ? "file1.txt" : "two.txt";
        const QModelIndex item = Form->ListFilter->IndexOf(Root + "/" + old);
        ASSERT_TRUE(item.isValid()) << c.name;
        EXPECT_EQ(Form->ListFilter->setData(item, QString(c.name), Qt::EditRole), c.renamed)
            << c.name;
        EXPECT_EQ(ReadFile(Root + "/" + (c.renamed ? c.name : "file1.txt")), "one") << c.name;
        EXPECT_FALSE(QFileInfo::exists(Env.File("out.txt"))) << c.name;
        EXPECT_TRUE(QFileInfo(Root + "/a").isDir()) << c.name;
        if (!c.renamed) {
            ASSERT_EQ(Env.Shown.size(), 1) << c.name;
            EXPECT_EQ(Env.Shown[0].text,
                      QString("Cannot rename \"file1.txt\" to \"%1\".").arg(c.name));
        }
    }
    EXPECT_TRUE(WaitFor([&] { return Form->ListPaths().contains(Root + "/two.txt"); }));
    EXPECT_FALSE(Form->ListPaths().contains(Root + "/file1.txt"));
}

TEST_F(FileBrowserTest, TheListFollowsChangesOnDiskAndKeepsItsSelection) {
    Form->MenuItem("ShowParentFolderIcon1")->trigger(); // every row shown
    SelectInList("file1.txt");
    ASSERT_TRUE(WriteFile(Root + "/0new.txt", "n"));
    ASSERT_TRUE(QDir(Root + "/b").removeRecursively());
    EXPECT_TRUE(WaitFor([&] {
        return Form->ListPaths() ==
               QStringList{Root + "/..", Root + "/a", Root + "/0new.txt", Root + "/file1.txt"};
    })) << Form->ListPaths().join(' ').toStdString();
    EXPECT_EQ(Form->ListSelectedPaths(), QStringList{Root + "/file1.txt"});
}

// A ticked folder holding a file, a link to it, a link to a folder and a dangling link: each
// link counts as itself (its own size, as the file system keeps it), the file counts once and
// a linked folder is not entered. One tree has a big sparse file, where counting it twice
// shows in the rounded size; the other small files only, where the report gives exact bytes.
TEST_F(FileBrowserTest, ShowSelectedCountsALinkAsItselfAndEntersNoLinkedFolder) {
    const QString outside = Env.File("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(WriteFile(outside + "/far.txt", QByteArray(5000, 'f')));
    auto linkSize = [](const QString& link) {
        struct stat st;
        return ::lstat(QFile::encodeName(link).constData(), &st) == 0 ? qint64(st.st_size) : -1;
    };
    struct Tree {
        const char* name;
        qint64 data;
    };
    const Tree trees[] = {{"big", qint64(3) << 30}, {"small", 300}};
    qint64 expected[2] = {};
    for (int t = 0; t < 2; ++t) {
        const QString tree = Root + "/" + trees[t].name;
        ASSERT_TRUE(QDir().mkpath(tree + "/sub"));
        QFile data(tree + "/data.bin");
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        ASSERT_TRUE(data.resize(trees[t].data)); // sparse: no blocks written
        data.close();
        ASSERT_TRUE(WriteFile(tree + "/sub/inner.txt", QByteArray(100, 'i')));
        ASSERT_TRUE(QFile::link("data.bin", tree + "/data.lnk"));
        ASSERT_TRUE(QFile::link("sub", tree + "/sub.lnk"));
        ASSERT_TRUE(QFile::link(outside, tree + "/far.lnk"));
        ASSERT_TRUE(QFile::link("missing", tree + "/gone.lnk"));
        ASSERT_EQ(QFileInfo(tree + "/data.lnk").size(), trees[t].data) << "points at the file";
        ASSERT_TRUE(QFileInfo(tree + "/sub.lnk").isDir());
        expected[t] = trees[t].data + 100;
        for (const char* link : {"/data.lnk", "/sub.lnk", "/far.lnk", "/gone.lnk"}) {
            ASSERT_GT(linkSize(tree + link), 0);
            expected[t] += linkSize(tree + link);
        }
    }
    ASSERT_LT(expected[1], 1024) << "the small tree's report gives bytes";

    ASSERT_TRUE(ActivateInProcess(Form.get()));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Enabled1"));
    ASSERT_TRUE(Form->MenuItem("Enabled1")->isChecked());
    for (int t = 0; t < 2; ++t) {
        const QString tree = Root + "/" + trees[t].name;
        SCOPED_TRACE(tree.toStdString());
        ASSERT_NO_FATAL_FAILURE(TickInList(Form.get(), tree));
        // The file, its link, the folder link, the link out, the dangling link and the file in
        // the folder; the tree and its folder.
        ASSERT_TRUE(WaitFor([&] {
            return Form->StatusText() == "6 file(s) selected, 2 folder(s) selected.";
        })) << Form->StatusText().toStdString();
        const qsizetype shown = Env.Shown.size();
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "Showselected1"));
        ASSERT_TRUE(WaitFor([&] { return Env.Shown.size() == shown + 1; }));
        EXPECT_EQ(
            Env.Shown.last().text,
            QDir::toNativeSeparators(tree) + "\n\n\n" +
                QLocale().formattedDataSize(expected[t], 2, QLocale::DataSizeTraditionalFormat) +
                "\n\n6 File(s)");
        EXPECT_EQ(Form->Selection->Size(), expected[t]);
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(Form.get(), "&Checkboxes", "ClearSelected1"));
        ASSERT_TRUE(WaitFor([&] {
            return Form->StatusText() == "0 file(s) selected, 0 folder(s) selected.";
        })) << Form->StatusText().toStdString();
    }
}
