-- Lorvane schema: every table, key and index the server's statements rely on.
-- Safe to load again over an existing database (CREATE TABLE IF NOT EXISTS,
-- ADD COLUMN IF NOT EXISTS).
--
-- Conventions:
--   * time columns are DATETIME: wall-clock values of the server's local zone,
--     written and read back unchanged (TIMESTAMP would shift them by zone);
--   * counters are signed INT NOT NULL DEFAULT 0, lowered only through
--     GREATEST(x - 1, 0);
--   * kind words ("tool", "course", "project") live in resource_type;
--   * image references may be data URIs where they are stored unchanged
--     (avatars, course covers, project images), hence MEDIUMTEXT there.

SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;

-- Accounts.
CREATE TABLE IF NOT EXISTS users (
  id          BIGINT       NOT NULL AUTO_INCREMENT,
  username    VARCHAR(255) NOT NULL,
  nickname    VARCHAR(255) NULL,
  email       VARCHAR(255) NOT NULL,
  password    VARCHAR(255) NOT NULL,
  avatar      MEDIUMTEXT   NULL,
  description TEXT         NULL,
  face_photo  MEDIUMTEXT   NULL,
  role        VARCHAR(32)  NOT NULL DEFAULT 'user',
  created_at  DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at  DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (id),
  UNIQUE KEY uk_users_username (username),
  UNIQUE KEY uk_users_email (email)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- When the password last changed (whole seconds since the Unix epoch, as a
-- token's "iat") and the SHA-256 of the token that changed it (NULL after a
-- reset): tokens issued before the change are refused, except that one.
ALTER TABLE users ADD COLUMN IF NOT EXISTS password_changed_at BIGINT NULL;
ALTER TABLE users ADD COLUMN IF NOT EXISTS password_token_hash BINARY(32) NULL;

-- Tokens ended by a logout: the SHA-256 of the token, never the token, and the
-- second it expires anyway ("exp"). Each logout also deletes a bounded number
-- of rows past their expiry, so the table holds about the logouts of the last
-- token lifetime.
CREATE TABLE IF NOT EXISTS revoked_tokens (
  token_hash BINARY(32) NOT NULL,
  expires_at BIGINT     NOT NULL,
  PRIMARY KEY (token_hash),
  KEY idx_revoked_tokens_expires (expires_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Tools.
CREATE TABLE IF NOT EXISTS tools (
  resource_id        BIGINT        NOT NULL AUTO_INCREMENT,
  resource_type      VARCHAR(32)   NULL DEFAULT 'tool',
  resource_name      VARCHAR(255)  NULL,
  resource_link      VARCHAR(2048) NULL,
  description        TEXT          NULL,
  description_detail MEDIUMTEXT    NULL,
  category           VARCHAR(255)  NULL,
  submitter_id       BIGINT        NOT NULL,
  status             VARCHAR(255)  NOT NULL DEFAULT 'pending',
  views              INT           NOT NULL DEFAULT 0,
  loves              INT           NOT NULL DEFAULT 0,
  collections        INT           NOT NULL DEFAULT 0,
  created_at         DATETIME      NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at         DATETIME      NOT NULL DEFAULT CURRENT_TIMESTAMP,
  audit_time         DATETIME      NULL,
  reject_reason      TEXT          NULL,
  PRIMARY KEY (resource_id),
  KEY idx_tools_status_created (status, created_at),
  KEY idx_tools_submitter (submitter_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Tags come back in insertion order: the surrogate key orders rows within a tool.
CREATE TABLE IF NOT EXISTS tool_tags (
  id      BIGINT       NOT NULL AUTO_INCREMENT,
  tool_id BIGINT       NOT NULL,
  tag     VARCHAR(255) NOT NULL,
  PRIMARY KEY (id),
  KEY idx_tool_tags_tool (tool_id),
  KEY idx_tool_tags_tag (tag)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS tool_images (
  id         BIGINT     NOT NULL AUTO_INCREMENT,
  tool_id    BIGINT     NOT NULL,
  image_url  MEDIUMTEXT NOT NULL,
  sort_order INT        NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_tool_images_tool (tool_id, sort_order)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS tool_contributors (
  tool_id BIGINT NOT NULL,
  user_id BIGINT NOT NULL,
  PRIMARY KEY (tool_id, user_id),
  KEY idx_tool_contributors_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Courses. status, audit_time and reject_reason are the optional moderation
-- columns; a new course leaves status NULL.
CREATE TABLE IF NOT EXISTS courses (
  course_id     BIGINT       NOT NULL AUTO_INCREMENT,
  resource_type VARCHAR(32)  NULL DEFAULT 'course',
  name          VARCHAR(255) NULL,
  semester      VARCHAR(64)  NULL,
  credit        INT          NOT NULL DEFAULT 0,
  cover         MEDIUMTEXT   NULL,
  description   TEXT         NULL,
  views         INT          NOT NULL DEFAULT 0,
  loves         INT          NOT NULL DEFAULT 0,
  collections   INT          NOT NULL DEFAULT 0,
  created_at    DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at    DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  status        VARCHAR(255) NULL DEFAULT NULL,
  audit_time    DATETIME     NULL,
  reject_reason TEXT         NULL,
  PRIMARY KEY (course_id),
  KEY idx_courses_created (created_at),
  -- The default list order (semester, then id) and the semester filter.
  KEY idx_courses_semester (semester)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS course_teachers (
  id           BIGINT       NOT NULL AUTO_INCREMENT,
  course_id    BIGINT       NOT NULL,
  teacher_name VARCHAR(255) NOT NULL,
  PRIMARY KEY (id),
  KEY idx_course_teachers_course (course_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS course_categories (
  id        BIGINT       NOT NULL AUTO_INCREMENT,
  course_id BIGINT       NOT NULL,
  category  VARCHAR(255) NOT NULL,
  PRIMARY KEY (id),
  KEY idx_course_categories_course (course_id),
  KEY idx_course_categories_category (category)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS course_contributors (
  course_id BIGINT NOT NULL,
  user_id   BIGINT NOT NULL,
  PRIMARY KEY (course_id, user_id),
  KEY idx_course_contributors_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS course_resources_web (
  resource_id    BIGINT        NOT NULL AUTO_INCREMENT,
  course_id      BIGINT        NOT NULL,
  resource_intro TEXT          NULL,
  resource_url   VARCHAR(2048) NULL,
  sort_order     INT           NOT NULL DEFAULT 0,
  created_at     DATETIME      NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (resource_id),
  KEY idx_course_resources_web_course (course_id, sort_order, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS course_resources_upload (
  resource_id     BIGINT        NOT NULL AUTO_INCREMENT,
  course_id       BIGINT        NOT NULL,
  resource_intro  TEXT          NULL,
  resource_upload VARCHAR(2048) NULL,
  sort_order      INT           NOT NULL DEFAULT 0,
  created_at      DATETIME      NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (resource_id),
  KEY idx_course_resources_upload_course (course_id, sort_order, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Projects.
CREATE TABLE IF NOT EXISTS projects (
  project_id    BIGINT        NOT NULL AUTO_INCREMENT,
  resource_type VARCHAR(32)   NULL DEFAULT 'project',
  name          VARCHAR(255)  NULL,
  description   TEXT          NULL,
  detail        MEDIUMTEXT    NULL,
  github_url    VARCHAR(2048) NULL,
  category      VARCHAR(255)  NULL,
  cover         MEDIUMTEXT    NULL,
  status        VARCHAR(255)  NOT NULL DEFAULT 'pending',
  views         INT           NOT NULL DEFAULT 0,
  loves         INT           NOT NULL DEFAULT 0,
  collections   INT           NOT NULL DEFAULT 0,
  created_at    DATETIME      NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at    DATETIME      NOT NULL DEFAULT CURRENT_TIMESTAMP,
  audit_time    DATETIME      NULL,
  reject_reason TEXT          NULL,
  PRIMARY KEY (project_id),
  KEY idx_projects_status_created (status, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS project_tech_stack (
  id         BIGINT       NOT NULL AUTO_INCREMENT,
  project_id BIGINT       NOT NULL,
  tech       VARCHAR(255) NOT NULL,
  PRIMARY KEY (id),
  KEY idx_project_tech_stack_project (project_id),
  KEY idx_project_tech_stack_tech (tech)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS project_images (
  id         BIGINT     NOT NULL AUTO_INCREMENT,
  project_id BIGINT     NOT NULL,
  image_url  MEDIUMTEXT NOT NULL,
  sort_order INT        NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_project_images_project (project_id, sort_order)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS project_authors (
  project_id BIGINT NOT NULL,
  user_id    BIGINT NOT NULL,
  PRIMARY KEY (project_id, user_id),
  KEY idx_project_authors_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Comments and replies on all three kinds; parent_id NULL marks a top-level
-- comment, deleted_at NOT NULL a deleted one.
CREATE TABLE IF NOT EXISTS comments (
  comment_id    BIGINT      NOT NULL AUTO_INCREMENT,
  resource_type VARCHAR(32) NOT NULL,
  resource_id   BIGINT      NOT NULL,
  parent_id     BIGINT      NULL,
  user_id       BIGINT      NOT NULL,
  content       TEXT        NULL,
  love_count    INT         NOT NULL DEFAULT 0,
  reply_total   INT         NOT NULL DEFAULT 0,
  created_at    DATETIME    NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at    DATETIME    NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at    DATETIME    NULL,
  PRIMARY KEY (comment_id),
  KEY idx_comments_thread (resource_type, resource_id, parent_id, deleted_at, created_at),
  KEY idx_comments_parent (parent_id, deleted_at, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS comment_likes (
  comment_id BIGINT   NOT NULL,
  user_id    BIGINT   NOT NULL,
  created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (comment_id, user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- One row per user and liked item; the key turns a concurrent second like
-- into an error instead of a duplicate row.
CREATE TABLE IF NOT EXISTS likes (
  user_id       BIGINT      NOT NULL,
  resource_type VARCHAR(32) NOT NULL,
  resource_id   BIGINT      NOT NULL,
  created_at    DATETIME    NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (user_id, resource_type, resource_id),
  KEY idx_likes_resource (resource_type, resource_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Bookmarks; the catalogue lists count them live per item, and the personal
-- list reads them per user, newest first.
CREATE TABLE IF NOT EXISTS collections (
  user_id       BIGINT      NOT NULL,
  resource_type VARCHAR(32) NOT NULL,
  resource_id   BIGINT      NOT NULL,
  created_at    DATETIME    NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (user_id, resource_type, resource_id),
  KEY idx_collections_resource (resource_type, resource_id),
  KEY idx_collections_user_created (user_id, resource_type, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- History of status changes; the course review reads the latest row per item.
CREATE TABLE IF NOT EXISTS resource_status_logs (
  id            BIGINT       NOT NULL AUTO_INCREMENT,
  resource_type VARCHAR(32)  NOT NULL,
  resource_id   BIGINT       NOT NULL,
  old_status    VARCHAR(255) NOT NULL,
  new_status    VARCHAR(255) NOT NULL,
  operator_id   BIGINT       NOT NULL DEFAULT 0,
  operate_time  DATETIME     NOT NULL DEFAULT CURRENT_TIMESTAMP,
  reject_reason TEXT         NULL,
  PRIMARY KEY (id),
  KEY idx_status_logs_resource (resource_type, resource_id, operate_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Search index. The searches match '%keyword%' with LIKE over each kind's
-- texts (tools: name, description, detail and tags; courses: name; projects:
-- name, description and technologies). Each table below holds, per item, every
-- run of three characters of those texts, in the texts' own collation, so a
-- lookup folds case and accents as LIKE does and the key keeps one row per
-- folded run. An item whose texts LIKE a keyword has every run of three
-- characters of the keyword's literal parts, so the table narrows the
-- candidates and LIKE still decides. Triggers keep the tables in the
-- transaction of every write to those texts, whoever writes them; on a Galera
-- cluster the rows they write replicate like any other InnoDB rows.
-- seq_1_to_16777216 (the Sequence engine) numbers the positions of a text;
-- the join reads only the first CHAR_LENGTH - 2 of them.
CREATE TABLE IF NOT EXISTS tool_search_grams (
  gram    VARCHAR(3) NOT NULL,
  tool_id BIGINT     NOT NULL,
  PRIMARY KEY (gram, tool_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS course_search_grams (
  gram      VARCHAR(3) NOT NULL,
  course_id BIGINT     NOT NULL,
  PRIMARY KEY (gram, course_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS project_search_grams (
  gram       VARCHAR(3) NOT NULL,
  project_id BIGINT     NOT NULL,
  PRIMARY KEY (gram, project_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

DELIMITER //

-- learn(id) adds the runs of the item's stored texts; forget(id, old texts)
-- removes the runs of the given texts and of the item's stored lists, after
-- which learn(id) puts back whatever the remaining texts still have. There is
-- no key by item: removal looks its rows up by (run, item). Both read the
-- lists, so they serve the item's own row, whose triggers run once.
-- The runs of one text of an item; a text shorter than three characters
-- has none.
CREATE OR REPLACE PROCEDURE tool_search_add(
    IN id BIGINT, IN t MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci)
BEGIN
  IF CHAR_LENGTH(t) > 2 THEN
    INSERT INTO tool_search_grams (gram, tool_id)
    SELECT SUBSTRING(t, seq, 3), id FROM seq_1_to_16777216
    WHERE seq <= CHAR_LENGTH(t) - 2
    ON DUPLICATE KEY UPDATE tool_id = VALUES(tool_id);
  END IF;
END //

CREATE OR REPLACE PROCEDURE tool_search_learn(IN id BIGINT)
  INSERT INTO tool_search_grams (gram, tool_id)
  SELECT SUBSTRING(x.t, s.seq, 3), id
  FROM (SELECT resource_name AS t FROM tools WHERE resource_id = id
        UNION ALL SELECT description FROM tools WHERE resource_id = id
        UNION ALL SELECT description_detail FROM tools WHERE resource_id = id
        UNION ALL SELECT tag FROM tool_tags WHERE tool_id = id) x
  JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.t) - 2
  ON DUPLICATE KEY UPDATE tool_id = VALUES(tool_id) //

CREATE OR REPLACE PROCEDURE tool_search_forget(
    IN id BIGINT, IN a MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci,
    IN b MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci,
    IN c MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci)
  DELETE g FROM tool_search_grams g
  JOIN (SELECT DISTINCT SUBSTRING(x.t, s.seq, 3) AS gram
        FROM (SELECT a AS t UNION ALL SELECT b UNION ALL SELECT c
              UNION ALL SELECT tag FROM tool_tags WHERE tool_id = id) x
        JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.t) - 2) o
    ON g.gram = o.gram AND g.tool_id = id //

-- A new item's runs come from its row alone (its lists add theirs as they are
-- inserted), one statement per text, with no temporary table: bulk inserts
-- pay little per row.
CREATE OR REPLACE TRIGGER tools_search_insert AFTER INSERT ON tools FOR EACH ROW
BEGIN
  CALL tool_search_add(NEW.resource_id, NEW.resource_name);
  CALL tool_search_add(NEW.resource_id, NEW.description);
  CALL tool_search_add(NEW.resource_id, NEW.description_detail);
END //

-- Counter and status updates leave the texts as they are and cost one
-- comparison; the comparison is of bytes, since a change the collation calls
-- equal (a letter's case, a trailing space) still changes the runs.
CREATE OR REPLACE TRIGGER tools_search_update AFTER UPDATE ON tools FOR EACH ROW
BEGIN
  IF NOT (BINARY OLD.resource_name <=> BINARY NEW.resource_name
          AND BINARY OLD.description <=> BINARY NEW.description
          AND BINARY OLD.description_detail <=> BINARY NEW.description_detail
          AND OLD.resource_id = NEW.resource_id) THEN
    CALL tool_search_forget(OLD.resource_id, OLD.resource_name, OLD.description, OLD.description_detail);
    CALL tool_search_learn(NEW.resource_id);
  END IF;
END //

CREATE OR REPLACE TRIGGER tools_search_delete AFTER DELETE ON tools FOR EACH ROW
  CALL tool_search_forget(OLD.resource_id, OLD.resource_name, OLD.description, OLD.description_detail) //

CREATE OR REPLACE TRIGGER tool_tags_search_insert AFTER INSERT ON tool_tags FOR EACH ROW
BEGIN
  CALL tool_search_add(NEW.tool_id, NEW.tag);
END //

-- A list row that changes adds the runs of its new text. Runs of a removed or
-- replaced row stay until the item's own texts change: the index may hold
-- runs an item no longer has (LIKE decides), but never lacks one it has, and
-- removing a whole list (a project's technologies on each update) costs
-- nothing per row.
CREATE OR REPLACE TRIGGER tool_tags_search_update AFTER UPDATE ON tool_tags FOR EACH ROW
BEGIN
  CALL tool_search_add(NEW.tool_id, NEW.tag);
END //

-- The runs of one text of an item; a text shorter than three characters
-- has none.
CREATE OR REPLACE PROCEDURE course_search_add(
    IN id BIGINT, IN t MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci)
BEGIN
  IF CHAR_LENGTH(t) > 2 THEN
    INSERT INTO course_search_grams (gram, course_id)
    SELECT SUBSTRING(t, seq, 3), id FROM seq_1_to_16777216
    WHERE seq <= CHAR_LENGTH(t) - 2
    ON DUPLICATE KEY UPDATE course_id = VALUES(course_id);
  END IF;
END //

CREATE OR REPLACE PROCEDURE course_search_learn(IN id BIGINT)
  INSERT INTO course_search_grams (gram, course_id)
  SELECT SUBSTRING(c.name, s.seq, 3), id
  FROM courses c JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(c.name) - 2
  WHERE c.course_id = id
  ON DUPLICATE KEY UPDATE course_id = VALUES(course_id) //

CREATE OR REPLACE PROCEDURE course_search_forget(
    IN id BIGINT, IN a MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci)
  DELETE g FROM course_search_grams g
  JOIN (SELECT DISTINCT SUBSTRING(a, s.seq, 3) AS gram
        FROM seq_1_to_16777216 s WHERE s.seq <= CHAR_LENGTH(a) - 2) o
    ON g.gram = o.gram AND g.course_id = id //

CREATE OR REPLACE TRIGGER courses_search_insert AFTER INSERT ON courses FOR EACH ROW
BEGIN
  CALL course_search_add(NEW.course_id, NEW.name);
END //

CREATE OR REPLACE TRIGGER courses_search_update AFTER UPDATE ON courses FOR EACH ROW
BEGIN
  IF NOT (BINARY OLD.name <=> BINARY NEW.name AND OLD.course_id = NEW.course_id) THEN
    CALL course_search_forget(OLD.course_id, OLD.name);
    CALL course_search_learn(NEW.course_id);
  END IF;
END //

CREATE OR REPLACE TRIGGER courses_search_delete AFTER DELETE ON courses FOR EACH ROW
  CALL course_search_forget(OLD.course_id, OLD.name) //

-- The runs of one text of an item; a text shorter than three characters
-- has none.
CREATE OR REPLACE PROCEDURE project_search_add(
    IN id BIGINT, IN t MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci)
BEGIN
  IF CHAR_LENGTH(t) > 2 THEN
    INSERT INTO project_search_grams (gram, project_id)
    SELECT SUBSTRING(t, seq, 3), id FROM seq_1_to_16777216
    WHERE seq <= CHAR_LENGTH(t) - 2
    ON DUPLICATE KEY UPDATE project_id = VALUES(project_id);
  END IF;
END //

CREATE OR REPLACE PROCEDURE project_search_learn(IN id BIGINT)
  INSERT INTO project_search_grams (gram, project_id)
  SELECT SUBSTRING(x.t, s.seq, 3), id
  FROM (SELECT name AS t FROM projects WHERE project_id = id
        UNION ALL SELECT description FROM projects WHERE project_id = id
        UNION ALL SELECT tech FROM project_tech_stack WHERE project_id = id) x
  JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.t) - 2
  ON DUPLICATE KEY UPDATE project_id = VALUES(project_id) //

CREATE OR REPLACE PROCEDURE project_search_forget(
    IN id BIGINT, IN a MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci,
    IN b MEDIUMTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci)
  DELETE g FROM project_search_grams g
  JOIN (SELECT DISTINCT SUBSTRING(x.t, s.seq, 3) AS gram
        FROM (SELECT a AS t UNION ALL SELECT b
              UNION ALL SELECT tech FROM project_tech_stack WHERE project_id = id) x
        JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.t) - 2) o
    ON g.gram = o.gram AND g.project_id = id //

CREATE OR REPLACE TRIGGER projects_search_insert AFTER INSERT ON projects FOR EACH ROW
BEGIN
  CALL project_search_add(NEW.project_id, NEW.name);
  CALL project_search_add(NEW.project_id, NEW.description);
END //

CREATE OR REPLACE TRIGGER projects_search_update AFTER UPDATE ON projects FOR EACH ROW
BEGIN
  IF NOT (BINARY OLD.name <=> BINARY NEW.name AND BINARY OLD.description <=> BINARY NEW.description
          AND OLD.project_id = NEW.project_id) THEN
    CALL project_search_forget(OLD.project_id, OLD.name, OLD.description);
    CALL project_search_learn(NEW.project_id);
  END IF;
END //

CREATE OR REPLACE TRIGGER projects_search_delete AFTER DELETE ON projects FOR EACH ROW
  CALL project_search_forget(OLD.project_id, OLD.name, OLD.description) //

CREATE OR REPLACE TRIGGER project_tech_stack_search_insert AFTER INSERT ON project_tech_stack FOR EACH ROW
BEGIN
  CALL project_search_add(NEW.project_id, NEW.tech);
END //

CREATE OR REPLACE TRIGGER project_tech_stack_search_update AFTER UPDATE ON project_tech_stack FOR EACH ROW
BEGIN
  CALL project_search_add(NEW.project_id, NEW.tech);
END //

-- A database made before the index (or whose index was emptied) gets the runs
-- of every stored item at once.
BEGIN NOT ATOMIC
  IF NOT EXISTS (SELECT 1 FROM tool_search_grams) THEN
    INSERT INTO tool_search_grams (gram, tool_id)
    SELECT SUBSTRING(x.t, s.seq, 3), x.id
    FROM (SELECT resource_id AS id, resource_name AS t FROM tools
          UNION ALL SELECT resource_id, description FROM tools
          UNION ALL SELECT resource_id, description_detail FROM tools
          UNION ALL SELECT tool_id, tag FROM tool_tags) x
    JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.t) - 2
    ON DUPLICATE KEY UPDATE tool_id = VALUES(tool_id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM course_search_grams) THEN
    INSERT INTO course_search_grams (gram, course_id)
    SELECT SUBSTRING(c.name, s.seq, 3), c.course_id
    FROM courses c JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(c.name) - 2
    ON DUPLICATE KEY UPDATE course_id = VALUES(course_id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM project_search_grams) THEN
    INSERT INTO project_search_grams (gram, project_id)
    SELECT SUBSTRING(x.t, s.seq, 3), x.id
    FROM (SELECT project_id AS id, name AS t FROM projects
          UNION ALL SELECT project_id, description FROM projects
          UNION ALL SELECT project_id, tech FROM project_tech_stack) x
    JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.t) - 2
    ON DUPLICATE KEY UPDATE project_id = VALUES(project_id);
  END IF;
END //

DELIMITER ;
