import { z } from 'zod';
import { parseShape } from '../ipc/errors';
import { libraryModSchema, loadOrderIssueSchema, profileSchema } from '../ipc/schemas';

// The library records the library pages read in full. The shared command table lets some of
// them through as loose JSON; the pages check them here before use.
const obj = z.looseObject;
const text = z.string();
const u64 = z.number().int().nonnegative();
const nullable = <T extends z.ZodType>(s: T) => s.nullable().optional();

export const compatStatuses = ['compatible', 'needs_update', 'incompatible', 'unknown'] as const;
export const issueSchema = obj({ code: text.optional(), severity: z.enum(['error', 'warning']), message: text });

export const installPlanItemSchema = obj({
  ref: text,
  name: text,
  version: text,
  versionId: text,
  reason: z.enum(['requested', 'dependency', 'update']),
  sizeBytes: u64,
  alreadyInstalled: z.boolean(),
  hasCode: z.boolean(),
  compat: z.enum(compatStatuses),
  scanStatus: nullable(z.enum(['clean', 'pending', 'flagged'])),
  verifiedCreator: nullable(z.boolean()),
});

export const fullInstallPlanSchema = obj({
  planId: text,
  root: obj({ ref: text, version: text, versionId: text }).nullable(),
  items: z.array(installPlanItemSchema),
  totalBytes: u64,
  compat: z.enum(compatStatuses),
  requiresCodeConsent: z.boolean(),
  conflicts: z.array(obj({ ref: text, reason: text })),
  issues: z.array(issueSchema),
});

export { loadOrderIssueSchema };

export const enableConflictSchema = obj({ ref: text, with: text, withName: text, reason: text });
export const enableCheckSchema = obj({ conflicts: z.array(enableConflictSchema) });

const optionValue = z.union([z.boolean(), text, z.array(text)]);
export const modOptionSchema = obj({
  id: text,
  type: z.enum(['toggle', 'choice', 'multi']),
  label: text,
  description: nullable(text),
  choices: z.array(obj({ value: text, label: text, description: nullable(text) })),
  value: optionValue,
});

export const modDetailSchema = libraryModSchema.extend({
  description: text,
  heroImageUrl: nullable(text),
  dependencies: z.array(
    obj({
      ref: text,
      name: text,
      range: text,
      relation: z.enum(['required', 'optional', 'incompatible']),
      satisfied: z.boolean(),
      installedVersion: nullable(text),
    }),
  ),
  changelog: z.array(obj({ version: text, date: text, notes: text })),
  options: z.array(modOptionSchema),
  filesCount: u64,
  stagingPath: text,
  notes: nullable(text),
  profiles: nullable(z.array(obj({ id: text, name: text }))),
});

export const wizardSessionSchema = obj({
  wizardId: text,
  fileName: text,
  tree: z.array(obj({ path: text, isDir: z.boolean(), size: u64 })),
  proposed: z.array(obj({ from: text, to: text })),
  roots: z.array(text),
});


export const deployPreviewFullSchema = obj({
  upToDate: z.boolean(),
  add: u64,
  replace: u64,
  remove: u64,
  conflicts: z.array(obj({ target: text, winner: text, losers: z.array(text) })),
  issues: z.array(issueSchema),
});

/** A mod of an imported share code that the library lacks: its version, flag and option values (only when it has some). */
export const missingModSchema = obj({ ref: text, version: text, enabled: z.boolean(), options: z.record(text, optionValue).optional() });
/** An imported profile, with the mods of the code that the library lacks. */
export const importedProfileSchema = profileSchema.extend({ missing: z.array(missingModSchema) });

export const appUpdateInfoSchema = obj({ version: text, notes: nullable(text), critical: z.boolean().optional(), forced: z.boolean().optional() });

export type InstallPlan = z.infer<typeof fullInstallPlanSchema>;
export type InstallPlanItem = z.infer<typeof installPlanItemSchema>;
export type PlanIssue = z.infer<typeof issueSchema>;
export type LoadOrderIssue = z.infer<typeof loadOrderIssueSchema>;
export type EnableConflict = z.infer<typeof enableConflictSchema>;
export type ModDetail = z.infer<typeof modDetailSchema>;
export type ModOption = z.infer<typeof modOptionSchema>;
export type WizardSession = z.infer<typeof wizardSessionSchema>;
export type DeployPreview = z.infer<typeof deployPreviewFullSchema>;
export type ImportedProfile = z.infer<typeof importedProfileSchema>;
export type AppUpdateInfo = z.infer<typeof appUpdateInfoSchema>;

export const asPlan = (v: unknown) => parseShape(fullInstallPlanSchema, v);
export const asLoadOrderIssues = (v: unknown[]) => parseShape(z.array(loadOrderIssueSchema), v);
export const asEnableCheck = (v: unknown) => parseShape(enableCheckSchema, v);
export const asWizard = (v: unknown) => parseShape(wizardSessionSchema, v);
export const asImported = (v: unknown) => parseShape(importedProfileSchema, v);
export const asModDetail = (v: unknown) => parseShape(modDetailSchema, v);
