#include "page_fixture.h"

#include "page_helpers.h"
#include "resources.h"

#include <QDir>

namespace veltrano::testing {

bool PageFixture::set_up_page()
{
    if (!set_up_work_dir())
        return false;
    open_root();
    return true;
}

bool PageFixture::set_up_work_dir()
{
    work_ = std::make_unique<QTemporaryDir>();
    if (!work_->isValid())
        return false;
    QDir::setCurrent(work_->path());
    set_resource_base_dir(QString());
    dialogs_ = install_scripted_dialogs();
    return true;
}

void PageFixture::open_root()
{
    root_ = std::make_unique<gui::RootWindow>();
}

void PageFixture::tear_down_page()
{
    root_.reset();
    flush_deletes();
    set_resource_base_dir(QString());
}

}  // namespace veltrano::testing
