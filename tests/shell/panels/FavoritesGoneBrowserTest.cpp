#include "EmbeddedWB.h"
#include "TestEnv.h"
#include "panels/Favorites.h"

#include <QDir>
#include <QPointer>
#include <gtest/gtest.h>

using platform::TEmbeddedWB;

// "Add To favorites" whose page goes (its tab closed) while the name box is open: nothing is
// added and the program goes on.
TEST(FavoritesTree, AddToFavoritesWhoseBrowserGoesWhileTheNameIsAsked) {
    TestEnv env;
    TFavoritesTree tree;
    tree.Root = env.File("Favorites");
    ASSERT_TRUE(QDir().mkpath(tree.Root));
    tree.Refresh();
    auto* browser = new TEmbeddedWB;
    QPointer<TEmbeddedWB> alive(browser);
    tree.SetWebBrowser(browser);
    env.Responder = [&](const platform::DialogRequest& r) {
        EXPECT_EQ(r.title, "Add Favorite");
        delete browser;
        return platform::DialogAnswer{platform::mrOk, "Gone"};
    };
    QTreeWidgetItem* add = tree.FindNode("Add To favorites");
    ASSERT_NE(add, nullptr);
    tree.Activate(add);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(QDir(tree.Root).entryList(QDir::Files).isEmpty());
}
