import { z } from 'zod';
import { modOptionSchema } from '../library/records';

// The launch records as the settings pages read them. Objects are loose: the native side may add
// members, and the pages read only what they show.
const obj = z.looseObject;
const text = z.string();
const optional = <T extends z.ZodType>(s: T) => s.nullable().optional();

export const launchCheckSchema = obj({
  kind: z.enum(['build', 'check']),
  label: text,
  status: z.enum(['passed', 'failed', 'warning', 'unknown']),
  message: optional(text),
});

const strings = z.array(text);
const envMap = z.record(text, text);
const modeSpecSchema = obj({ args: strings.optional(), env: envMap.optional() });

/**
 * The launch section of a launcher package: how its program is found and started. Members whose
 * value is absent or empty are left out; none is ever null.
 */
export const launchSpecSchema = obj({
  program: obj({
    fileNames: strings,
    requires: strings.optional(),
    defaultLocations: strings.optional(),
    url: text.optional(),
    singleInstance: z.literal(true).optional(),
    label: text.optional(),
    description: text.optional(),
  }),
  bootstrap: obj({ executable: text, args: strings.optional() }).optional(),
  args: strings.optional(),
  workingDir: text.optional(),
  env: envMap.optional(),
  modes: obj({ modded: modeSpecSchema.optional(), clean: modeSpecSchema.optional() }).optional(),
  optionArgs: z
    .array(obj({ option: text, equals: z.union([z.boolean(), text]).optional(), args: strings.optional(), env: envMap.optional() }))
    .optional(),
  roots: obj({ launcher: text.optional() }).optional(),
  processNames: strings.optional(),
  checks: z.array(obj({ label: text, exists: text.optional(), absent: text.optional(), message: text, level: z.literal('warning').optional() })).optional(),
});
export type LaunchSpec = z.infer<typeof launchSpecSchema>;

/** One launch method (an installed launcher package) as it applies to one game install. */
export const launchMethodSchema = obj({
  id: text,
  name: text,
  version: text,
  summary: text,
  provides: z.array(text),
  fileNames: z.array(text),
  url: optional(text),
  launch: launchSpecSchema.nullable(),
  options: z.array(modOptionSchema),
  supportsBuild: optional(z.boolean()),
  selected: z.boolean(),
  needsConfirmation: z.boolean(),
  detectedProgram: optional(text),
  authors: z.array(text),
  inLibrary: z.boolean(),
  programLabel: optional(text),
  programDescription: optional(text),
  compatibility: z.array(launchCheckSchema),
});
export type LaunchMethod = z.infer<typeof launchMethodSchema>;

/** How one game install will be started and what blocks it. */
export const launchSetupSchema = obj({
  installId: text,
  method: launchMethodSchema.nullable(),
  program: text.nullable(),
  issues: z.array(obj({ code: text, message: text })),
  ready: z.boolean(),
  directLaunch: z.boolean(),
  launcherRoot: optional(text),
  update: launchMethodSchema.nullable(),
});
export type LaunchSetup = z.infer<typeof launchSetupSchema>;

/** The package of the outside launcher whose settings files the launch settings can edit. */
export const VAD_IROR = 'quorvel/vad-iror';

export const LARP_FILES = ['options', 'settings', 'controls'] as const;
export type LarpFile = (typeof LARP_FILES)[number];

export const larpFieldSchema = obj({
  file: z.enum(LARP_FILES),
  section: text,
  key: text,
  value: text,
  choices: z.array(text),
  restart: z.boolean(),
  min: z.number().nullable(),
  max: z.number().nullable(),
});
export type Field = z.infer<typeof larpFieldSchema>;

export const larpDocumentSchema = obj({
  file: z.enum(LARP_FILES),
  path: text,
  revision: text,
  exists: z.boolean(),
  fields: z.array(larpFieldSchema),
});
export type LarpDocument = z.infer<typeof larpDocumentSchema>;

/** The launcher's folder, its game directory file and its settings documents, each with a revision. */
export const larpConfigViewSchema = obj({
  root: text,
  gameDirectory: text.nullable(),
  gameDirectoryRevision: text,
  documents: z.array(larpDocumentSchema),
});
export type LarpConfigView = z.infer<typeof larpConfigViewSchema>;

/** The key a setting goes by in a save: "section.key", or the bare key outside any section. */
export const larpKey = (f: Pick<Field, 'section' | 'key'>) => (f.section ? `${f.section}.${f.key}` : f.key);

/** The folders of the launcher's distribution that can be opened. */
export const LARP_FOLDERS = ['root', 'data', 'cache', 'logs'] as const;
