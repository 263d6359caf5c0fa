import { configure } from '@testing-library/dom';

// On a busy two-core machine a page can take most of a second to show its first answers. Waits
// for what a page shows end as soon as it shows; their bound only has to stay clear of that.
configure({ asyncUtilTimeout: 5_000 });
