#include <gtest/gtest.h>

#include "core/ResultNode.h"

namespace kovra {

TEST(ResultNode, FindChildByNameSearchesFoldersOnly) {
  ResultNode* root = CreateResultRoot();
  AddFolderChild(root, u"jpeg");
  EXPECT_NE(FindChildByName(root, u"jpeg"), nullptr);
  EXPECT_EQ(FindChildByName(root, u"JPEG"), nullptr);
  root->m_nAttributes = 0;
  EXPECT_EQ(FindChildByName(root, u"jpeg"), nullptr);
  delete root;
}

}  // namespace kovra
