// The interface toolkit: the collection view (a scrolling grid), its layouts and data model, its cells.
//
//   RCCollectionView                  the grid: visible cells, reuse queues, selection, batch updates, layout switching
//   RCCollectionViewController        a screen hosting one grid; reloads it on first appearance
//   RCCollectionViewAliases           start-up registration of the RCUI and platform collection class names
//   RCCollectionViewProtocols         data source and delegate interfaces
//   RCCollectionViewLayout            abstract layout: neutral answers, invalidation, batch-update attributes
//   RCCollectionViewLayoutAttributes  where one element goes (cell, supplementary or decoration view)
//   RCCollectionViewFlowLayout        rows of items with headers and footers, sized by properties or delegate
//   RCGridLayoutInfo                  the flow layout's geometry tree: sections, rows, items
//   RCCollectionViewData              counts, global indexes and the attribute cache of one view
//   RCCollectionViewItemKey           the key naming one element on screen
//   RCCollectionViewUpdateItem        one change of a batch update and the order updates apply in
//   RCCollectionReusableView          the views shown for elements, and the cell with its selected look
#pragma once

#include "toolkit/RCCollectionReusableView.h"
#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewAliases.h"
#include "toolkit/RCCollectionViewController.h"
#include "toolkit/RCCollectionViewData.h"
#include "toolkit/RCCollectionViewFlowLayout.h"
#include "toolkit/RCCollectionViewItemKey.h"
#include "toolkit/RCCollectionViewLayout.h"
#include "toolkit/RCCollectionViewLayoutAttributes.h"
#include "toolkit/RCCollectionViewProtocols.h"
#include "toolkit/RCCollectionViewUpdateItem.h"
#include "toolkit/RCGridLayoutInfo.h"
