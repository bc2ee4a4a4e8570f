// Operations on elements that keep their scene's lists and flags in step: parenting, the optional
// offset, scale and size records, text reveal and hover partners.
#pragma once

#include "scene/element.h"

/// Sets (or clears, with null) the parent. Unchanged parents are ignored. Sets flag 0x8000; when the
/// chain of parents comes back to the element, the link that closes the loop is cut (that ancestor loses
/// its parent and gets 0x8000 too). Marks the scene's hierarchy and draw order changed.
void MSetParent(MElement* element, MElement* parent);

/// Sets the offset record; all three zero releases it. A changed z offset marks the draw order changed.
void MSetOffset(MElement* element, float x, float y, float z);

/// Sets the scale record; all three within 0.001 of 1 release it.
void MSetScale(MElement* element, float uniform, float x, float y);

/// Sets chars_count: a positive value keeps the element in the scene's revealing list, 0 or less
/// removes it.
void MSetCharsCount(MElement* element, float count);

/// Replaces the hover pair of `element`: with a partner or a scale above 0.01 an active pair is added,
/// otherwise the element's pair is only deactivated.
void MSetHoverPartner(MElement* element, MElement* partner, float scale);

/// The element's name without a prefab prefix: the part after the first '$', or the whole name.
const char* MElementKindName(const MName* name);

/// The array index carried by an element name (0 for a plain name).
inline unsigned MNameIndex(const MName* name) { return name ? name->ArrayIndex() : 0; }

/// Marks the media of one element in use (its image, particles, and video and Spine while it is
/// visible), once; a later release of its scene's media releases them too.
void MAcquireElementMedia(MElement* element);

/// Releases what MAcquireElementMedia (or the scene's media acquire) marked in use for the element.
void MReleaseElementMedia(MElement* element);
