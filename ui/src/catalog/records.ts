import { z } from 'zod';
import { serviceRecord } from '../ipc/serviceRecords';

// Object schemas decide at construction whether to compile a fast path; this module may be built
// before the command schemas, so it sets the page's no-code-generation rule itself.
z.config({ jitless: true });

// The catalogue's answers as the pages read them. Readers are tolerant: unknown keys are ignored,
// optional members may be absent or null; an answer that does not read shows the page's error.
const obj = z.looseObject;
const text = z.string();
const opt = <T extends z.ZodType>(s: T) => s.nullable().optional();
const count = z.number().nonnegative();

/** A mod reference in either of the service's forms, read as "owner/slug". */
export const modRefSchema = z.union([text, obj({ owner: text, slug: text })]).transform((r) => (typeof r === 'string' ? r : `${r.owner}/${r.slug}`));

export const imageSchema = obj({ url: text });

export const creatorBriefSchema = obj({
  handle: text,
  displayName: opt(text),
  verified: opt(z.boolean()),
});

export const buildEntrySchema = obj({
  version: text,
  source: opt(text),
  votesUp: opt(count),
  votesDown: opt(count),
});

/** One mod in a list: shelves, search results, a creator's mods. */
export const modCardSchema = obj({
  ref: modRefSchema,
  name: text,
  summary: opt(text),
  kind: opt(text),
  categories: opt(z.array(text)),
  thumbnail: opt(imageSchema),
  author: opt(creatorBriefSchema),
  downloads: opt(count),
  rating: opt(z.number()),
  ratings: opt(count),
  nsfw: opt(z.boolean()),
  latestVersion: opt(obj({ id: text, version: opt(text) })),
  updatedAt: opt(text),
});

export const modPageSchema = obj({
  items: z.array(modCardSchema),
  page: opt(count),
  pageSize: opt(count),
  total: opt(count),
});

export const shelfSchema = obj({ id: text, title: opt(text), items: z.array(modCardSchema) });
export const discoverSchema = obj({ shelves: z.array(shelfSchema) });

export const categorySchema = obj({ id: text, name: opt(text), count: opt(count) });
export const categoriesSchema = obj({ items: z.array(categorySchema) });

export const statsSchema = obj({ downloads: opt(count), activeUsers: opt(count), mods: opt(count) });

export const modDetailSchema = obj({
  ref: modRefSchema,
  name: text,
  summary: opt(text),
  kind: text,
  categories: opt(z.array(text)),
  thumbnail: opt(imageSchema),
  author: opt(creatorBriefSchema),
  descriptionHtml: opt(text),
  media: opt(z.array(z.unknown())),
  latestVersion: opt(obj({ id: text, version: opt(text) })),
  builds: opt(z.array(buildEntrySchema)),
  downloads: opt(count),
  rating: opt(z.number()),
  ratings: opt(count),
  myRating: opt(z.number()),
  following: opt(z.boolean()),
  nsfw: opt(z.boolean()),
  hasCode: opt(z.boolean()),
  sizeBytes: opt(count),
  updatedAt: opt(text),
  optionalFiles: opt(z.array(obj({ name: text, url: text, sizeBytes: opt(count) }))),
});

export const versionSummarySchema = obj({
  id: text,
  version: text,
  publishedAt: opt(text),
  changelog: opt(text),
  builds: opt(z.array(buildEntrySchema)),
  yanked: opt(z.boolean()),
});
export const versionListSchema = obj({ items: z.array(versionSummarySchema) });

/** One version's details; the mod page reads its dependencies ("loader:…" names a loader). */
export const versionDetailSchema = obj({
  id: opt(text),
  dependencies: opt(z.array(obj({ ref: text, range: opt(text), relation: opt(text) }))),
});

export const commentSchema = obj({
  id: text,
  parentId: opt(text),
  author: opt(creatorBriefSchema),
  body: opt(text),
  bodyHtml: opt(text),
  createdAt: opt(text),
  editedAt: opt(text),
  pinned: opt(z.boolean()),
  mine: opt(z.boolean()),
});
export const commentPageSchema = obj({ items: z.array(commentSchema), nextPage: opt(count) });

export const userProfileSchema = obj({
  handle: text,
  displayName: opt(text),
  verified: opt(z.boolean()),
  bio: opt(text),
  avatar: opt(imageSchema),
  followers: opt(count),
  following: opt(z.boolean()),
  mods: opt(z.array(modCardSchema)),
  collections: opt(z.array(obj({ id: text, name: text, itemsCount: opt(count) }))),
});

const optionValue = z.union([z.boolean(), text, z.array(text)]);

/**
 * One mod of a collection: its place, the catalogue's card of the mod (the web service's own
 * record, of which the page reads the reference and the name), the version and its option values.
 * The service's reader also takes the reference beside the card.
 */
export const collectionItemSchema = obj({
  position: count,
  ref: opt(modRefSchema),
  mod: serviceRecord(modCardSchema),
  version: text,
  versionId: text,
  options: z.record(text, optionValue).optional(),
});
/** The owner of a collection; "kind" is "user" when absent. */
export const collectionOwnerSchema = obj({
  handle: text,
  displayName: text,
  avatarUrl: text.nullable(),
  verified: z.boolean(),
  kind: z.enum(['user', 'team']).optional(),
});
export const collectionSchema = obj({
  id: text,
  name: text,
  description: text.nullable(),
  owner: collectionOwnerSchema,
  visibility: z.enum(['public', 'unlisted', 'private']),
  items: z.array(collectionItemSchema),
  updatedAt: text,
  url: opt(text),
});

export const myCollectionSchema = obj({
  id: text,
  name: text,
  description: opt(text),
  visibility: z.enum(['public', 'unlisted', 'private']),
  itemsCount: count,
  updatedAt: text,
});

/** The service's problem answer: whatever of these keys it sends. */
export const problemSchema = obj({
  code: opt(text),
  message: opt(text),
  title: opt(text),
  detail: opt(text),
});

export type ModCard = z.infer<typeof modCardSchema>;
export type ModPage = z.infer<typeof modPageSchema>;
export type Discover = z.infer<typeof discoverSchema>;
export type Category = z.infer<typeof categorySchema>;
export type Stats = z.infer<typeof statsSchema>;
export type ModDetail = z.infer<typeof modDetailSchema>;
export type VersionSummary = z.infer<typeof versionSummarySchema>;
export type VersionDetail = z.infer<typeof versionDetailSchema>;
export type Comment = z.infer<typeof commentSchema>;
export type CommentPage = z.infer<typeof commentPageSchema>;
export type UserProfile = z.infer<typeof userProfileSchema>;
export type Collection = z.infer<typeof collectionSchema>;
export type CollectionItem = z.infer<typeof collectionItemSchema>;
export type MyCollection = z.infer<typeof myCollectionSchema>;
export type CreatorBrief = z.infer<typeof creatorBriefSchema>;

/** The mod an item names, from "ref" or from the "ref" of its "mod". */
export function itemRef(item: CollectionItem): string {
  return item.ref ?? item.mod.ref;
}

/** The reply of `social_comment`. */
export const postedCommentSchema = obj({ id: text, parentId: opt(text), bodyHtml: text, createdAt: text });
/** The reply of `social_comment_edit`. */
export const editedCommentSchema = obj({ bodyHtml: text, editedAt: text });
/** The reply of `collections_publish`. */
export const publishedCollectionSchema = obj({ id: text, url: text });
