#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

namespace kovra {

// Nodes of a tree live in its store: a released subtree's slots carry the next nodes, names stay whole
// (however long), and a node made on its own can still be appended and is released with the tree.
TEST(ResultNode, TreeStoreKeepsNamesAndReusesReleasedSlots) {
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* folder = NewChild(root.get());
  folder->m_nAttributes = kAttrPresent | kAttrFolder;
  SetBuiltName(*folder, u"DCIM");
  const std::u16string longName(3000, u'x');
  std::vector<ResultNode*> files;
  for (int i = 0; i < 200; ++i) {
    ResultNode* f = NewChild(folder);
    f->SetName(i % 50 ? std::u16string(u"IMG_") + char16_t(u'0' + i % 10) + u".JPG" : longName);
    files.push_back(f);
  }
  EXPECT_EQ(files[0]->Name(), longName);
  EXPECT_EQ(files[0]->m_pszName[longName.size()], u'\0');
  EXPECT_EQ(files[7]->Name(), u"IMG_7.JPG");
  EXPECT_EQ(files[7]->m_pszName[9], u'\0');
  EXPECT_EQ(folder->m_pLastChild, files.back());

  auto* own = new ResultNode;  // made on its own, with a child of its own
  own->SetName(u"loose");
  NewChild(own)->SetName(u"inner");
  AppendChild(folder, own);
  EXPECT_EQ(own->m_pFirstChild->Name(), u"inner");

  const size_t held = root->Store().BytesHeld();
  FreeChildren(folder);
  EXPECT_EQ(folder->m_pFirstChild, nullptr);
  for (int i = 0; i < 200; ++i) NewChild(folder)->m_nSize = uint64_t(i);
  EXPECT_EQ(root->Store().BytesHeld(), held) << "the slots given back carry the new nodes";
  EXPECT_EQ(folder->Name(), u"DCIM");
}

// A new carving scan puts a fresh "FileType" in place of the root's first child and keeps the rest.
TEST(ResultNode, FileTypeNodeReplacesTheFirstChildOnly) {
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* first = InstallFileTypeNode(root.get());
  AddFolderChild(first, u"jpg");
  AddFolderChild(root.get(), u"Data");
  AddFolderChild(root.get(), u"Other");
  ResultNode* second = InstallFileTypeNode(root.get());
  std::vector<std::u16string> names;
  for (ResultNode* c = root->m_pFirstChild; c; c = c->m_pNextSibling) names.emplace_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"FileType", u"Data", u"Other"}));
  EXPECT_EQ(root->m_pFirstChild, second);
  EXPECT_EQ(second->m_pFirstChild, nullptr);
  EXPECT_EQ(root->m_pLastChild->Name(), u"Other");
  AddFolderChild(root.get(), u"Last");
  EXPECT_EQ(root->m_pLastChild->Name(), u"Last");

  std::unique_ptr<ResultNode> lone(CreateResultRoot());
  InstallFileTypeNode(lone.get());
  ResultNode* only = InstallFileTypeNode(lone.get());
  EXPECT_EQ(lone->m_pFirstChild, only);
  EXPECT_EQ(only->m_pNextSibling, nullptr);
  EXPECT_EQ(lone->m_pLastChild, only);
}

}  // namespace kovra
