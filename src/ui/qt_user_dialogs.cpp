/*
 * Asks the user through Qt dialogs and message boxes and hands the answers back as plain values: a
 * path in the file system's bytes, a bool or an enum. A folder chosen in the folder tree stays raw
 * bytes and bypasses QString, which could not hold a name that is not UTF-8. Message boxes run
 * through Exec, whose event loop lets other code work while one is open: a timer renews its text,
 * or CloseRunQuestion ends it. lastOpened_ and lastSaved_ carry a choice to the next call.
 */
#include "ui/qt_user_dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QTimer>

#include "platform/posix/posix_file_system.h"
#include "ui/app_setup.h"
#include "ui/folder_tree_dialog.h"
#include "ui/latin_access_keys.h"
#include "ui/russian_file_columns.h"

namespace tvx::ui {

namespace {

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// A name as the file system takes it.
std::string ToLocalPath(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

bool IsUtf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode returns a lazy object, so making the QString is what runs the decoder; without it
  // hasError would report nothing. Stateless makes a sequence cut off at the end an error as well.
  const QString text =
      decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

std::optional<QString> Ask(QFileDialog& dialog, QString& last, bool onlyExisting) {
  // A name that is gone is not offered: Enter would take the folder around it instead.
  if (!last.isEmpty() && (!onlyExisting || QFileInfo::exists(last)))
    dialog.selectFile(last);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  last = dialog.selectedFiles().constFirst();
  return last;
}

}  // namespace

FolderOrFileDialog::FolderOrFileDialog(QWidget* parent, const QString& title, const QString& filter,
                                       FileSystemMaker files)
    : QFileDialog(parent, title, QString(), filter), files_(std::move(files)) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptOpen);
  ShowColumnsInRussian(*this);
  // AnyFile: the user may type a name that does not exist; only its folder part is used.
  setFileMode(QFileDialog::AnyFile);
  if (auto* box = findChild<QDialogButtonBox*>()) {
    openButton_ = box->button(QDialogButtonBox::Open);
    if (openButton_ != nullptr) {
      openButton_->installEventFilter(this);
      // It starts disabled, before the filter could see it.
      openButton_->setEnabled(true);
    }
    QPushButton* tree =
        box->addButton(Q(window::text::kFolderTreeCaption), QDialogButtonBox::ActionRole);
    tree->setObjectName("folderTreeButton");
    tree->setToolTip(Q(window::text::kFolderTreeHint));
    // A button in a dialog is auto-default, and Enter could otherwise press this one instead of
    // Open.
    tree->setAutoDefault(false);
    connect(tree, &QPushButton::clicked, this, &FolderOrFileDialog::ChooseInTree);
  }
}

void FolderOrFileDialog::ChooseInTree() {
  FolderTreeDialog tree(this, files_(),
                        QFile::encodeName(directory().absolutePath()).toStdString());
  if (tree.exec() != QDialog::Accepted || tree.ChosenFolder().empty())
    return;
  treeChoice_ = tree.ChosenFolder();
  // treeChoice_ already holds the answer, so the checks that accept makes on the selected name are
  // passed over.
  QDialog::accept();
}

// With /a/b shown, typing "c" for an existing folder /a/b/c chooses it here. ".." resolves to a
// folder too, so it is told apart by the field's text and left to QFileDialog, which goes up; a
// name that is no folder goes there as well.
void FolderOrFileDialog::accept() {
  const QStringList files = selectedFiles();
  const auto* name = findChild<QLineEdit*>("fileNameEdit");
  const bool up = name != nullptr && name->text() == QLatin1String("..");
  if (!up && !files.isEmpty() && QFileInfo(files.constFirst()).isDir()) {
    // QFileDialog would go into the folder; here it is the choice.
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
}

bool FolderOrFileDialog::eventFilter(QObject* watched, QEvent* event) {
  // QFileDialog disables Open for the folder shown with nothing selected; undo that at once.
  if (watched == openButton_ && event->type() == QEvent::EnabledChange &&
      !openButton_->isEnabled()) {
    // This sends another EnabledChange, but the button is enabled by then, so the filter does not
    // repeat itself.
    openButton_->setEnabled(true);
  }
  return QFileDialog::eventFilter(watched, event);
}

QtUserDialogs::QtUserDialogs(FolderOrFileDialog::FileSystemMaker files) : files_(std::move(files)) {
  if (!files_)
    files_ = [] { return std::make_unique<PosixFileSystem>(); };
}

std::optional<std::string> QtUserDialogs::ChooseFolder(const std::string& startIn) {
  if (!IsUtf8(startIn)) {
    // Qt's dialog cannot show this folder at all: the tree, which can, opens there at once.
    FolderTreeDialog tree(parent_, files_(), startIn);
    if (tree.exec() != QDialog::Accepted || tree.ChosenFolder().empty())
      return std::nullopt;
    return tree.ChosenFolder();
  }
  FolderOrFileDialog dialog(parent_, Q(window::text::kOpenTitle), Q(window::text::kOpenFilter),
                            files_);
  if (!startIn.empty()) {
    const QString start = QFile::decodeName(startIn.c_str());
    // The name chosen last is offered again only when it is in, or is, the folder to start in.
    const QFileInfo last(lastOpened_);
    // Starting in /data/in, a last choice of /data/in/a or of /data/in itself is kept, while
    // /data/out/b is dropped: selecting it would take the dialog to /data/out.
    if (lastOpened_.isEmpty() ||
        (last.absoluteDir() != QDir(start) && QDir(lastOpened_) != QDir(start)))
      lastOpened_.clear();
    dialog.setDirectory(start);
  }
  const std::optional<QString> chosen = Ask(dialog, lastOpened_, true);
  // Asked first: a choice in the tree accepts the dialog too, so `chosen` then holds what was
  // selected in the dialog, not the folder taken in the tree.
  if (dialog.TreeChoice())
    return dialog.TreeChoice();
  if (!chosen)
    return std::nullopt;
  return ToLocalPath(*chosen);
}

std::optional<std::string> QtUserDialogs::ChooseSaveFile(const std::string& suggestedName) {
  QFileDialog dialog(parent_, Q(window::text::kSaveTitle), QString(), Q(window::text::kSaveFilter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(Q(window::text::kSaveSuffix));
  ShowColumnsInRussian(dialog);
  // After a save to /out/a.txt a suggested b.txt is offered as /out/b.txt; before the first save
  // the bare name is offered. `last` is a copy, so a cancelled dialog leaves lastSaved_ alone.
  QString last = lastSaved_.isEmpty() ? Q(suggestedName)
                                      : QFileInfo(lastSaved_).dir().filePath(Q(suggestedName));
  const std::optional<QString> chosen = Ask(dialog, last, false);
  if (!chosen)
    return std::nullopt;
  lastSaved_ = *chosen;
  return ToLocalPath(*chosen);
}

int QtUserDialogs::Exec(QMessageBox& box) {
  // The zero timer fires inside exec's event loop. With the box as its context it is dropped if
  // the box goes first, so the captured reference stays valid.
  if (keepVisible_ != nullptr) {
    // Once shown, the box knows its size.
    QTimer::singleShot(0, &box, [this, &box] {
      if (keepVisible_ == nullptr || box.screen() == nullptr)
        return;
      const QRect keep(keepVisible_->mapToGlobal(QPoint(0, 0)), keepVisible_->size());
      const QRect room = box.screen()->availableGeometry();
      const QRect frame = box.frameGeometry();
      // Until the window manager has framed the box, a usual title bar is allowed for.
      const int unframed = frame == box.geometry() ? 30 : 0;
      // For a widget whose bottom is at 200, an unframed box of height 150 gets top 200 + 8 + 30 =
      // 238 and needs free screen down to 388. A box that already lies wholly below the widget, or
      // has no room there, stays where it was.
      const int top = keep.bottom() + 8 + unframed;
      if (top + frame.height() <= room.bottom() && keep.bottom() >= frame.top())
        box.move(frame.left(), top);
    });
  }
  return box.exec();
}

void QtUserDialogs::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, kAppTitle, Q(text), QMessageBox::Ok, parent_);
  Exec(box);
}

void QtUserDialogs::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, kAppTitle, Q(text), QMessageBox::Ok, parent_);
  Exec(box);
}

bool QtUserDialogs::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, kAppTitle, Q(text), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  // The box is a local, so CloseRunQuestion can reach it just while exec runs, from code called in
  // its event loop.
  runQuestion_ = &box;
  const int answer = Exec(box);
  runQuestion_ = nullptr;
  return answer == QMessageBox::Yes;
}

// The open question then returns false, as for a No; RunController notes the closing itself to
// tell the two apart.
void QtUserDialogs::CloseRunQuestion() {
  if (runQuestion_ != nullptr)
    runQuestion_->done(QMessageBox::No);
}

bool QtUserDialogs::AskToConvert(const std::function<std::string()>& question) {
  QMessageBox box(QMessageBox::Question, kAppTitle, Q(question()), QMessageBox::NoButton, parent_);
  box.setObjectName("convertQuestion");
  QPushButton* convert = box.addButton(Q(window::text::kConvertButton), QMessageBox::AcceptRole);
  convert->setObjectName("convertButton");
  QPushButton* cancel = box.addButton(Q(window::text::kCancelButton), QMessageBox::RejectRole);
  cancel->setObjectName("cancelButton");
  // Enter or Escape pressed by habit converts nothing.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  AnswerLatinAccessKeys(&box, {convert});
  // exec's event loop drives this timer, so the question is asked for anew every 100 ms. The timer
  // ends with this call, so `question` can be held by reference.
  QTimer follow;
  follow.setInterval(100);
  QObject::connect(&follow, &QTimer::timeout, &box, [&box, &question] {
    const QString now = Q(question());
    if (box.text() != now)
      box.setText(now);
  });
  follow.start();
  Exec(box);
  // With custom buttons exec's result does not name the button, so the clicked one is compared;
  // Escape counts as a click on cancel.
  return box.clickedButton() == convert;
}

QtUserDialogs::SaveEncoding QtUserDialogs::AskSaveEncoding(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, kAppTitle, Q(text), QMessageBox::NoButton, parent_);
  box.setObjectName("encodingQuestion");
  QPushButton* utf8 = box.addButton(Q(window::text::kSaveUtf8Button), QMessageBox::AcceptRole);
  QPushButton* cp1251 = box.addButton(Q(window::text::kSave1251Button), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(Q(window::text::kCancelButton), QMessageBox::RejectRole);
  // UTF-8 keeps every name, so that each sheet in the list can be found again.
  box.setDefaultButton(utf8);
  box.setEscapeButton(cancel);
  AnswerLatinAccessKeys(&box, {utf8, cp1251});
  Exec(box);
  // Both save buttons have AcceptRole, so the role could not tell them apart; the button itself
  // does.
  if (box.clickedButton() == utf8)
    return SaveEncoding::Utf8WithBom;
  if (box.clickedButton() == cp1251)
    return SaveEncoding::CodePage1251;
  return SaveEncoding::Cancel;
}

QtUserDialogs::SaveAnswer QtUserDialogs::AskSaveDiscardCancel(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, kAppTitle, Q(text),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent_);
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  // Standard buttons make exec return their own value. Whatever is not Save or Discard, Escape
  // included, ends as Cancel.
  switch (Exec(box)) {
    case QMessageBox::Save:
      return SaveAnswer::Save;
    case QMessageBox::Discard:
      return SaveAnswer::Discard;
    default:
      return SaveAnswer::Cancel;
  }
}

}  // namespace tvx::ui
